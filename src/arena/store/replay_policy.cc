/*
 * Maps replay policies to words and back and decides whether a finished game keeps its replay;
 * parsing compares against the printed names, so a word has one spelling in both directions.
 */
#include "arena/store/replay_policy.h"

namespace slotarena {

// Matching is exact, so "All" or an empty word gives nothing.
std::optional<ReplayPolicy> parse_replay_policy(std::string_view word) {
  for (ReplayPolicy p : {ReplayPolicy::none, ReplayPolicy::failed, ReplayPolicy::all})
    if (word == replay_policy_name(p)) return p;
  return std::nullopt;
}

std::string_view replay_policy_name(ReplayPolicy policy) {
  switch (policy) {
    case ReplayPolicy::none: return "none";
    case ReplayPolicy::failed: return "failed";
    case ReplayPolicy::all: return "all";
  }
  return "failed";
}

bool keeps_replay(ReplayPolicy policy, slotduel::MatchEnd end) {
  return policy == ReplayPolicy::all || (policy == ReplayPolicy::failed && end == slotduel::MatchEnd::invalid_output);
}

}  // namespace slotarena
