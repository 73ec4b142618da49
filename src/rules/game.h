// Game: everything one game is made of. It owns the board, the engine state
// and the pool its Values come from; cards, evaluations, turns and matches
// take it explicitly. Two games share nothing mutable (the card table is a
// constant), so distinct games may be played in distinct threads at once.
//
// A game can be moved but not copied implicitly. Its explicit copy,
// share_values, shares the original's Values (they are immutable) and its
// pool instead of rebuilding them: the copy costs one reference per slot, but
// a game and its copies then share counts that are not atomic, so they all
// belong to one thread.
//
// The game also notes which slots the current step touches (Game::touch,
// called by everything that changes a slot), so that a turn can say which
// slots it changed without comparing whole boards: an action of up to 1000
// applications touches only a few.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "rules/board.h"
#include "rules/cards.h"
#include "rules/engine.h"
#include "rules/value.h"

namespace slotduel {

// A slot's state after a step that changed its vitality or its field.
struct SlotChange {
  int player;
  int slot;
  std::int32_t vitality;
  ValueRef field;
};

class Game {
 private:
  // Declared first: made before the board's fields, gone after them.
  std::shared_ptr<ValuePool> values_;

 public:
  // A new game: every slot of both players at vitality 10000 with field I.
  Game();
  Game(Game&&) noexcept = default;
  Game& operator=(Game&& other) noexcept;
  Game& operator=(const Game&) = delete;

  // A copy of this game at this point, sharing its Values (see above).
  Game share_values() const;

  Board board;
  Engine engine;

  ValuePool& values() { return *values_; }
  // This game's Value of a card, and of the identity card I.
  Value* card(int index) { return values_->card(index); }
  Value* identity() { return card(card_I); }
  // This game's card with exactly this name; throws Failure
  // "unknown card: %s".
  Value* find(std::string_view name) { return card(find_card(name)); }

  // Notes the slot's state before its first change since the last
  // take_changes or forget_changes.
  void touch(const Slot& s) {
    std::size_t index = index_of(s);
    std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if (touched_bits_[index / 64] & bit) return;
    touched_bits_[index / 64] |= bit;
    touched_.push_back({static_cast<std::uint16_t>(index), s.vitality, s.field});
  }
  // The touched slots whose vitality or field differs from the noted state,
  // by player and slot number; then forgets them.
  std::vector<SlotChange> take_changes();
  void forget_changes();

 private:
  // Only through share_values, which says what a copy shares.
  Game(const Game&) = default;

  struct Touched {
    std::uint16_t index;  // player * 256 + slot
    std::int32_t vitality;
    ValueRef field;
  };

  std::size_t index_of(const Slot& s) const {
    std::size_t p = &s >= board[1].data() ? 1 : 0;
    return p * slot_count + static_cast<std::size_t>(&s - board[p].data());
  }

  std::vector<Touched> touched_;
  std::array<std::uint64_t, 2 * slot_count / 64> touched_bits_{};
};

}  // namespace slotduel
