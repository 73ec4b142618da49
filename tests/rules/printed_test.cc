// Printed forms: computed only when asked for, measured once, and written
// capped at 1048576 bytes plus "..." however long the full form is.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "common/format.h"
#include "rules/rules_support.h"
#include "rules/value_shapes.h"
#include "support.h"

namespace slotduel {
namespace {

class PrintedForms : public FreshGame {
 protected:
  // K(K(...K(number)...)) `depth` levels deep, built without applications.
  ValueRef k_chain(int depth, std::uint32_t number) { return test::k_chain(game, depth, make_number(number)); }
  ValueRef doubling(int levels) { return test::doubling(game, levels); }
};

// The form as expected: whole, or its first printed_cap bytes and "...".
std::string capped(const std::string& full) {
  return full.size() <= printed_cap ? full : full.substr(0, printed_cap) + "...";
}

std::string k_chain_form(int depth, std::uint32_t number) {
  std::string form;
  for (int i = 0; i < depth; ++i) form += "K(";
  form += std::to_string(number);
  form.append(static_cast<std::size_t>(depth), ')');
  return form;
}

// The form of x(levels), generated independently and cut once `limit` bytes
// are out.
void append_doubling_form(std::string& out, int levels, std::size_t limit) {
  if (out.size() >= limit) return;
  if (levels == 0) {
    out += "I";
    return;
  }
  out += "S(";
  append_doubling_form(out, levels - 1, limit);
  out += ")(";
  append_doubling_form(out, levels - 1, limit);
  out += ")";
}

std::uint64_t doubling_length(int levels) { return 6 * (std::uint64_t{1} << levels) - 5; }

TEST_F(PrintedForms, NumbersAndCards) {
  struct Case {
    const char* f;
    const char* x;
    const char* form;
  };
  const Case cases[] = {
      {"I", "zero", "zero"},  // the card itself
      {"dbl", "zero", "0"},   // a number made from it
      {"succ", "zero", "1"},
      {"succ", "9", "10"},
      {"dbl", "40000", "65535"},
      {"I", "I", "I"},
      {"get", "0", "I"},
      {"put", "attack", "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " applied to " + c.x);
    test::Outcome got = test::evaluate(game, 0, false, c.f, c.x);
    ASSERT_TRUE(got.value) << got.text;
    EXPECT_EQ(printed(got.value.get()), c.form);
    EXPECT_EQ(printed_length(got.value.get()), std::string_view(c.form).size());
  }
}

// Partial forms fill in the recorded arguments' forms, first argument first.
TEST_F(PrintedForms, PartialForms) {
  struct Case {
    const char* f;
    const char* x;
    const char* form;
  };
  const Case cases[] = {
      {"K", "zero", "K(zero)"},
      {"S", "K(zero)", "S(K(zero))"},
      {"S(K(zero))", "dbl", "S(K(zero))(dbl)"},
      {"S(succ)", "S(I)(I)", "S(succ)(S(I)(I))"},
      {"attack", "zero", "attack(zero)"},
      {"attack(zero)", "255", "attack(zero)(255)"},
      {"help", "K(1)", "help(K(1))"},
      {"help(1)", "2", "help(1)(2)"},
      {"zombie", "help(1)(2)", "zombie(help(1)(2))"},
      {"S(K(K))(succ)", "4", "K(5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f) + " applied to " + c.x);
    ValueRef f = test::value_of(game, c.f), x = test::value_of(game, c.x);
    ValueRef got = do_app(game, 0, false, f.get(), x.get());
    // Nothing on the path of an application measures a form.
    EXPECT_EQ(got->printed_length, 0u);
    EXPECT_EQ(printed(got.get()), c.form);
    EXPECT_EQ(got->printed_length, std::string_view(c.form).size());
  }
}

// Around the cap: one byte under, exactly at, and one byte over.
TEST_F(PrintedForms, CapAtOneMebibyte) {
  struct Case {
    int depth;
    std::uint32_t number;  // 3 * depth + digits is the form's length
    std::size_t length;
  };
  const Case cases[] = {
      {349524, 100, printed_cap - 1},
      {349525, 1, printed_cap},
      {349525, 10, printed_cap + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ValueRef v = k_chain(c.depth, c.number);
    std::string full = k_chain_form(c.depth, c.number);
    ASSERT_EQ(full.size(), c.length);
    EXPECT_EQ(printed_length(v.get()), c.length);
    EXPECT_EQ(v->printed_length, c.length);
    EXPECT_EQ(printed(v.get()), capped(full));
  }
}

// Forms that share one argument twice: the cached length is exact as long as
// it fits in 32 bits, then saturates; the written form matches an independent
// rendering, capped.
TEST_F(PrintedForms, DoublingForms) {
  for (int levels : {0, 1, 2, 17, 18}) {
    SCOPED_TRACE(levels);
    ValueRef x = doubling(levels);
    std::string full;
    append_doubling_form(full, levels, std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(full.size(), doubling_length(levels));
    EXPECT_EQ(printed_length(x.get()), full.size());
    EXPECT_EQ(printed(x.get()), capped(full));
  }
  EXPECT_EQ(printed(doubling(1).get()), "S(I)(I)");
  EXPECT_EQ(printed_length(doubling(29).get()), doubling_length(29));
  EXPECT_EQ(printed_length(doubling(30).get()), std::numeric_limits<std::uint32_t>::max());
}

// 2^60 times longer than the cap: measured and written from 61 Values, without
// walking the full form.
TEST_F(PrintedForms, ExponentiallyLongForm) {
  ValueRef x = doubling(60);
  EXPECT_EQ(printed_length(x.get()), std::numeric_limits<std::uint32_t>::max());
  std::string prefix;
  append_doubling_form(prefix, 60, printed_cap);
  prefix.resize(printed_cap);
  EXPECT_EQ(printed(x.get()), prefix + "...");
}

// A million-level chain: measured and written without deep recursion.
TEST_F(PrintedForms, MillionLevelChain) {
  ValueRef chain = k_chain(1000000, 7);
  EXPECT_EQ(printed_length(chain.get()), 3000001u);
  EXPECT_EQ(printed(chain.get()), capped(k_chain_form(1000000, 7)));
}

// The format argument writes the same capped form into any stream, in pieces.
struct PieceSink {
  std::string text;
  int pieces = 0;
};
void output_string(PieceSink& sink, std::string_view piece) {
  sink.text += piece;
  ++sink.pieces;
}

TEST_F(PrintedForms, FormatArgument) {
  PieceSink small;
  ValueRef k_zero = test::value_of(game, "K(zero)");
  format_to(small, "5={10000,%s}\n", Printed{k_zero.get()});
  EXPECT_EQ(small.text, "5={10000,K(zero)}\n");

  PieceSink large;
  ValueRef x = doubling(40);
  format_to(large, "[%s]", Printed{x.get()});
  std::string expected = "[";
  expected += printed(x.get());
  expected += "]";
  EXPECT_EQ(large.text, expected);
  EXPECT_EQ(large.text.size(), printed_cap + 5);
}

}  // namespace
}  // namespace slotduel
