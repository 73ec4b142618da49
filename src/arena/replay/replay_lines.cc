/*
 * Turns what the engine did in a game into the JSON values of a replay, and such a value into a
 * line of text. A FieldShadow carries the last field seen in each slot from one move line to the
 * next, so one shadow has to see every move of a game, in the order played. Board lines read the
 * game directly and leave the shadow alone.
 */
#include "arena/replay/replay_lines.h"

#include "frontend/match_status.h"
#include "rules/cards.h"
#include "rules/printed.h"

namespace slotarena {

using namespace slotduel;

ReplayJson header_line(const ReplayHeader& h) {
  return {{"format", kReplayFormat}, {"version", kReplayVersion}, {"game", h.game},
          {"pair", h.pair},          {"seed", h.seed},             {"players", h.players},
          {"commands", h.commands}};
}

std::string replay_field(Value* v) { return printed(v, kReplayFieldCap); }

// Each slot counts as holding the identity at the start, so a first change that keeps it prints no
// field.
FieldShadow::FieldShadow(Game& game) { fields_.fill(game.identity()); }

ReplayJson FieldShadow::change(const SlotChange& c) {
  const Value*& seen = fields_[static_cast<std::size_t>(c.player * slot_count + c.slot)];
  // The same pointer counts as the same field, so only the vitality is noted. An equal field at
  // another address is printed again.
  if (seen == c.field.get()) return ReplayJson::array({c.player, c.slot, c.vitality});
  seen = c.field.get();
  return ReplayJson::array({c.player, c.slot, c.vitality, replay_field(c.field.get())});
}

ReplayJson move_line(int k, const TurnOutcome& outcome, FieldShadow& shadow, std::optional<double> ms) {
  ReplayJson line = {{"t", k}, {"p", outcome.player}};
  if (outcome.move) {
    const Move& m = *outcome.move;
    line["m"] = ReplayJson::array({m.kind, std::string(card_specs[static_cast<std::size_t>(m.card)].name), m.slot});
  } else {
    line["m"] = nullptr;
  }
  if (ms) line["ms"] = *ms;
  auto changes = [&shadow](const std::vector<SlotChange>& list) {
    ReplayJson out = ReplayJson::array();
    for (const SlotChange& c : list) out.push_back(shadow.change(c));
    return out;
  };
  // Zombie changes go through the shadow before the move's own, so a slot in both lists has its
  // later entry compared with the field the zombies left.
  if (!outcome.zombie_changes.empty()) line["z"] = changes(outcome.zombie_changes);
  ReplayJson zombie_failures = ReplayJson::array();
  for (const ZombieRun& z : outcome.zombies)
    if (z.failure) zombie_failures.push_back(failure_text(*z.failure));
  if (!zombie_failures.empty()) line["ze"] = zombie_failures;
  if (!outcome.changes.empty()) line["c"] = changes(outcome.changes);
  if (outcome.failure) line["e"] = failure_text(*outcome.failure);
  return line;
}

ReplayJson board_line(int k, Game& game) {
  ReplayJson v = ReplayJson::array(), f = ReplayJson::array();
  for (const auto& side : game.board) {
    ReplayJson vs = ReplayJson::array(), fs = ReplayJson::array();
    for (const Slot& s : side) {
      vs.push_back(s.vitality);
      fs.push_back(replay_field(s.field.get()));
    }
    v.push_back(std::move(vs));
    f.push_back(std::move(fs));
  }
  return {{"board", k}, {"v", std::move(v)}, {"f", std::move(f)}};
}

ReplayJson end_line(const MatchResult& result) {
  std::string verdict = verdict_line(result);
  if (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
  return {{"end",
           {{"verdict", verdict},
            {"status", match_status(result)},
            {"turn", result.turn},
            {"slots", ReplayJson::array({result.live[0], result.live[1]})}}}};
}

std::string line_text(const ReplayJson& line) {
  // An indent of -1 keeps the value on one line, and the default error handler would throw on
  // invalid UTF-8.
  return line.dump(-1, ' ', false, ReplayJson::error_handler_t::replace) + "\n";
}

}  // namespace slotarena
