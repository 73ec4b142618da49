// The generalized sequential probability ratio test on the empirical
// distribution of results: after each game (or pair), is the first player
// elo1 stronger rather than elo0, or not? Pure functions that always end:
// the maximum-likelihood fits are bracketed bisections with a fixed number of
// steps.
#pragma once

#include <optional>
#include <string>

#include "arena/stats/two_player_stats.h"

namespace slotarena {

enum class SprtModel {
  normalized,  // elo0 and elo1 in normalized Elo
  logistic,    // elo0 and elo1 in logistic Elo
};

struct SprtParams {
  double elo0 = 0;
  double elo1 = 5;
  double alpha = 0.05;
  double beta = 0.05;
  SprtModel model = SprtModel::normalized;
};

// Parses "elo0=E0,elo1=E1,alpha=A,beta=B,model=normalized|logistic" (any
// order, any subset; the rest keep their defaults). Empty on a malformed text.
std::optional<SprtParams> parse_sprt(const std::string& text);
std::string sprt_text(const SprtParams& p);
// 0 < alpha, beta and alpha + beta < 1, elo0 != elo1, all finite.
bool sprt_params_valid(const SprtParams& p);

enum class SprtDecision { none, accept_h0, accept_h1 };

struct SprtResult {
  double llr = 0;
  double lower = 0;  // Wald's bounds: ln(β/(1-α)) and ln((1-β)/α)
  double upper = 0;
  SprtDecision decision = SprtDecision::none;
};

SprtResult sprt(const Wdl& wdl, const SprtParams& p);
SprtResult sprt(const Penta& penta, const SprtParams& p);

const char* decision_name(SprtDecision d);

}  // namespace slotarena
