// Shards of a plan, for runs spread over machines: shard I of K holds the
// game pairs whose number leaves I when divided by K. Dealing pairs out in
// turn keeps both games of a pair together and gives every shard a share of
// every round, so the shards of a plan take about equally long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/plan/plan.h"

namespace slotarena {

struct Shard {
  std::int64_t index = 0;  // 0 to count - 1
  std::int64_t count = 1;
};

// "I/K". I counts from 0 (Slurm arrays numbered from 0, Kubernetes'
// completion index); I = K is read as 0, so that numbering 1 to K (a Slurm
// array --array=1-K, `seq 1 K`) covers every game exactly once too. Empty
// when the text is not such a shard.
std::optional<Shard> parse_shard(const std::string& text);

// The games of the shard, in plan order.
std::vector<std::int64_t> shard_games(const PlanParams& plan, const Shard& shard);

}  // namespace slotarena
