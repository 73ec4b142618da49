#include "rules/game.h"

#include <algorithm>
#include <utility>

namespace slotduel {

Game::Game() : values_(std::make_unique<ValuePool>()) {
  for (auto& player : board)
    for (Slot& s : player) s = Slot{initial_vitality, ValueRef::share(identity())};
  touched_.reserve(2 * slot_count);
}

Game Game::share_values() const {
  return Game(*this);
}

// Swapped rather than assigned member by member: this game's old Values must
// go back to its old pool before that pool goes, and `other` now owns both.
Game& Game::operator=(Game&& other) noexcept {
  std::swap(values_, other.values_);
  std::swap(board, other.board);
  std::swap(engine, other.engine);
  std::swap(touched_, other.touched_);
  std::swap(touched_bits_, other.touched_bits_);
  return *this;
}

std::vector<SlotChange> Game::take_changes() {
  std::vector<SlotChange> changes;
  for (const Touched& t : touched_) {
    touched_bits_[t.index / 64] = 0;
    int p = t.index / slot_count, i = t.index % slot_count;
    const Slot& s = board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
    if (s.vitality != t.vitality || s.field.get() != t.field.get()) changes.push_back({p, i, s.vitality, s.field});
  }
  touched_.clear();
  std::sort(changes.begin(), changes.end(),
            [](const SlotChange& a, const SlotChange& b) { return a.player * slot_count + a.slot < b.player * slot_count + b.slot; });
  return changes;
}

void Game::forget_changes() {
  touched_.clear();
  touched_bits_.fill(0);
}

}  // namespace slotduel
