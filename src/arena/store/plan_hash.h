// The plan hash: whether two commands plan the same run, and the digest a
// run folder and a report show.
#pragma once

#include <string>

#include "arena/plan/plan.h"

namespace slotarena {

// A hex digest of everything that decides the plan.
std::string plan_hash(const PlanParams& p);

}  // namespace slotarena
