// A fingerprint of a whole game: 64-bit FNV-1a over every move's text in
// order (a move that could not be read counts as one fixed mark), so that two
// games are the same game exactly when their hashes are equal, barring a
// one-in-2^64 collision. Stable across builds and platforms.
#pragma once

#include <string>

#include "arena/base/fnv1a.h"
#include "referee/observer.h"

namespace slotarena {

class MovesHash : public slotduel::MatchObserver {
 public:
  void after_move(int k, const slotduel::TurnOutcome& outcome) override;
  // 16 lowercase hexadecimal digits.
  std::string text() const { return hash_.hex(); }

 private:
  Fnv1a hash_;
};

}  // namespace slotarena
