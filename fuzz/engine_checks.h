// Invariants of the engine's state that every fuzz target checks: the board
// agrees with the reference rules, numbers and vitalities stay in range, and
// printed forms are capped and agree with their cached lengths.
#pragma once

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "reference_rules.h"
#include "rules/board.h"
#include "rules/cards.h"
#include "rules/game.h"
#include "rules/printed.h"
#include "rules/value.h"

namespace fuzz {

// Every Value reachable from v is well formed, and v has the shape of the
// reference node r. Iterative, and each (value, node) pair is visited once,
// so deep and heavily shared values cost no more than their size.
inline void check_same_value(slotduel::Game& game, slotduel::Value* v, const reference::Rules& rules, int r) {
  std::set<std::pair<slotduel::Value*, int>> seen;
  std::vector<std::pair<slotduel::Value*, int>> todo{{v, r}};
  while (!todo.empty()) {
    auto [value, node_index] = todo.back();
    todo.pop_back();
    const reference::Node& node = rules.nodes[static_cast<std::size_t>(node_index)];
    FUZZ_CHECK(value->refs > 0);
    if (value->is_card) {
      FUZZ_CHECK(value == game.card(value->card), "a card Value that is not the game's own");
      FUZZ_CHECK(!node.number && node.argc == 0 && node.card == value->card, "card %d, want node of card %d argc %d",
                 value->card, node.card, node.argc);
      continue;
    }
    // A Value held once is reached once; only shared ones need the memo.
    if (value->refs > 1 && !seen.insert({value, node_index}).second) continue;
    if (value->kind == slotduel::ValueKind::number) {
      FUZZ_CHECK(value->number <= 65535, "number %u", value->number);
      FUZZ_CHECK(node.number && node.n == value->number, "number %u, want %s%u", value->number,
                 node.number ? "" : "a function ", node.n);
      continue;
    }
    FUZZ_CHECK(!node.number && node.card == value->card && node.argc == value->argc,
               "function of card %d with %d arguments, want card %d with %d", value->card, value->argc, node.card,
               node.argc);
    FUZZ_CHECK(value->argc >= 1 && value->argc < reference::arity[value->card]);
    for (int a = 0; a < value->argc; ++a) todo.push_back({value->args[a], node.args[a]});
  }
}

// `verified` remembers, per slot, the field last found equal to its node:
// Values never change and the slot's reference keeps its Value alive, so a
// slot still holding the same pair needs no second walk.
struct Verified {
  std::array<std::pair<slotduel::Value*, int>, 512> pairs{};
  // A fresh board: every field is I.
  void reset(slotduel::Game& game) { pairs.fill({game.identity(), reference::I}); }
};

inline void check_board(slotduel::Game& game, const reference::Rules& rules, Verified* verified = nullptr) {
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < slotduel::slot_count; ++i) {
      const slotduel::Slot& s = game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
      const reference::Slot& want = rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
      FUZZ_CHECK(s.vitality >= -1 && s.vitality <= 65535, "slot %d of %d: vitality %d", i, p, s.vitality);
      FUZZ_CHECK(s.vitality == want.vitality, "slot %d of %d: vitality %d, want %d", i, p, s.vitality,
                 want.vitality);
      std::pair<slotduel::Value*, int> pair{s.field.get(), want.field};
      if (verified && verified->pairs[static_cast<std::size_t>(p * 256 + i)] == pair) continue;
      check_same_value(game, s.field.get(), rules, want.field);
      if (verified) verified->pairs[static_cast<std::size_t>(p * 256 + i)] = pair;
    }
}

// The capped printed form: the full form up to 1048576 bytes, otherwise its
// first 1048576 bytes and "..."; the cached length is the full length.
// Forms longer than `text_limit` have only their length checked.
inline void check_printed(slotduel::Value* v, reference::Rules& rules, int r,
                          std::uint64_t text_limit = UINT64_MAX) {
  constexpr std::size_t cap = slotduel::printed_cap;
  std::uint64_t full = rules.printed_length(r);
  std::uint32_t cached = slotduel::printed_length(v);
  FUZZ_CHECK(cached == std::min<std::uint64_t>(full, UINT32_MAX), "cached length %u, want %llu", cached,
             static_cast<unsigned long long>(full));
  if (full > text_limit) return;
  std::string text = slotduel::printed(v);
  std::string want = rules.printed(r, cap);
  if (full <= cap) {
    FUZZ_CHECK(text.size() == full && text == want, "printed form differs (%zu bytes, want %zu)", text.size(),
               want.size());
  } else {
    FUZZ_CHECK(text.size() == cap + 3 && text.compare(cap, 3, "...") == 0, "capped form of %zu bytes", text.size());
    FUZZ_CHECK(text.compare(0, cap, want) == 0, "capped form differs from the full form's start");
  }
}

}  // namespace fuzz
