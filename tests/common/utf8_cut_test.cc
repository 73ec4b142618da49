/*
 * Checks the start and end cuts of a text against one byte limit, where a character that would be
 * split is dropped whole.
 */
#include "common/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace slotduel {
namespace {

struct CutCase {
  const char* name;
  std::string text;
  // Applies to head and tail separately, so with 5 both return all of "abc".
  std::size_t bytes;
  std::string head;
  std::string tail;
};

// "é" is two bytes, "€" three, "😀" four.
TEST(Utf8Cut, KeepsWholeCharactersWithinTheBytesAllowed) {
  // The literal before "b" is closed because b is a hex digit and would otherwise extend the \xA9
  // escape.
  const CutCase cases[] = {
      {"short enough", "abc", 5, "abc", "abc"},
      {"ascii", "abcdef", 3, "abc", "def"},
      {"cut inside a two-byte character", "a\xC3\xA9" "b", 2, "a", "b"},
      {"cut inside a three-byte character", "\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"cut inside a four-byte character", "\xF0\x9F\x98\x80x", 3, "", "x"},
      {"exactly on a boundary", "\xC3\xA9\xC3\xA9", 2, "\xC3\xA9", "\xC3\xA9"},
      {"nothing allowed", "abc", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(utf8_head(c.text, c.bytes)), c.head);
    EXPECT_EQ(std::string(utf8_tail(c.text, c.bytes)), c.tail);
  }
}

}  // namespace
}  // namespace slotduel
