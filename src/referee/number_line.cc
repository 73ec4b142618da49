/*
 * Parses a whole line as one signed integer: sign first, then base prefix, then digits gathered in
 * an unsigned magnitude.
 */
#include "referee/number_line.h"

#include "common/failure.h"

namespace slotduel {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base used here, so a character that is no digit fails the same test as a
  // digit too large.
  return 99;
}

[[noreturn]] void reject() { throw failure("int_of_string"); }

}  // namespace

std::int64_t number_line(std::string_view line) {
  std::size_t p = 0;
  bool negative = false;
  if (p < line.size() && line[p] == '-') {
    negative = true;
    ++p;
  }
  unsigned base = 10;
  if (p + 1 < line.size() && line[p] == '0') {
    switch (line[p + 1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) p += 2;
  }
  // The magnitude may reach 2^63 for the most negative value.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // The first character must be a digit, which turns away "", "-", "0x" and "_1".
  if (p == line.size() || static_cast<unsigned>(digit_value(line[p])) >= base) reject();
  std::uint64_t magnitude = 0;
  for (; p < line.size(); ++p) {
    if (line[p] == '_') continue;
    unsigned d = static_cast<unsigned>(digit_value(line[p]));
    if (d >= base) reject();
    // Tests before multiplying, so the magnitude cannot wrap. With base 10 and no sign,
    // 922337203685477580 may take a 7 but not an 8.
    if (magnitude > (limit - d) / base) reject();
    magnitude = magnitude * base + d;
  }
  // Negating while unsigned also works for 2^63, which has no positive signed counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace slotduel
