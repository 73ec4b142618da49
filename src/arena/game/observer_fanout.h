// Several observers of one match, told in the order they were added.
#pragma once

#include <vector>

#include "referee/observer.h"

namespace slotarena {

class ObserverFanout : public slotduel::MatchObserver {
 public:
  // Null observers are skipped, so an optional one can be passed as it is.
  void add(slotduel::MatchObserver* observer) {
    if (observer) observers_.push_back(observer);
  }
  void before_move(int k, int p) override {
    for (auto* o : observers_) o->before_move(k, p);
  }
  void after_move(int k, const slotduel::TurnOutcome& outcome) override {
    for (auto* o : observers_) o->after_move(k, outcome);
  }

 private:
  std::vector<slotduel::MatchObserver*> observers_;
};

}  // namespace slotarena
