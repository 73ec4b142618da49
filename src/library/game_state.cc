/*
 * Keeps one running game, its board and its match clock, behind a pointer and plays it move by
 * move for a caller. A move first passes the range and decided checks; then the zombie phase and
 * the move change the board, and last the clock takes in the new position. The queries read that
 * same state without changing it.
 */
#include "slotduel/game_state.h"

#include <stdexcept>
#include <utility>

#include "common/failure.h"
#include "rules/cards.h"
#include "rules/game.h"
#include "rules/judging.h"
#include "rules/match_clock.h"
#include "rules/move.h"
#include "rules/play.h"
#include "rules/printed.h"

namespace slotduel {

struct GameState::Impl {
  Game game;
  MatchClock clock;
};

namespace {

// Throws for an index outside the board, so player 2 or slot 256 never reaches the arrays.
const Slot& slot_of(const Game& game, int player, int slot) {
  if (player < 0 || player > 1 || slot < 0 || slot >= slot_count) throw std::out_of_range("no such slot");
  return game.board[static_cast<std::size_t>(player)][static_cast<std::size_t>(slot)];
}

Standing standing_of(MatchEnd end) {
  switch (end) {
    case MatchEnd::no_live_slot: return Standing::no_live_slot;
    case MatchEnd::more_live_slots: return Standing::more_live_slots;
    case MatchEnd::draw:
    case MatchEnd::invalid_output: break;  // a library game reads no output
  }
  return Standing::draw;
}

}  // namespace

GameState::GameState() : impl_(std::make_unique<Impl>()) {}

GameState::GameState(const GameState& other)
    : impl_(std::make_unique<Impl>(Impl{other.impl_->game.share_values(), other.impl_->clock})) {}

// The copy is built in a temporary and then moved in, so a copy that throws leaves this state as
// it was.
GameState& GameState::operator=(const GameState& other) {
  if (this != &other) *this = GameState(other);
  return *this;
}

// Moving and destroying are defaulted here, where Impl is a complete type. A moved-from state has
// no Impl left, so it may only be assigned to or destroyed.
GameState::GameState(GameState&& other) noexcept = default;
GameState& GameState::operator=(GameState&& other) noexcept = default;
GameState::~GameState() = default;

MoveResult GameState::apply(const Move& move) {
  // Both checks come before the zombie phase, so a refused call leaves the board and the clock
  // untouched.
  if (!is_valid(move)) throw std::invalid_argument("move out of range");
  Impl& s = *impl_;
  if (s.clock.decided()) throw std::logic_error("the game is decided");
  TurnOutcome outcome;
  try {
    run_zombie_phase(s.game, s.clock.player(), outcome);
    apply_move(s.game, s.clock.player(), move, outcome);
  } catch (const Failure& f) {
    // Only a broken invariant of the engine gets here.
    throw std::runtime_error(failure_text(f));
  }
  // A move that failed still uses up the turn, so the clock advances whether or not
  // outcome.failure is set.
  s.clock.advance(s.game);
  if (!outcome.failure) return {false, {}};
  return {true, failure_text(*outcome.failure)};
}

int GameState::player_on_move() const { return impl_->clock.player(); }
int GameState::turn() const { return impl_->clock.turn(); }

int GameState::vitality(int player, int slot) const { return slot_of(impl_->game, player, slot).vitality; }

Field GameState::field(int player, int slot) const {
  const Value& v = *slot_of(impl_->game, player, slot).field;
  // The number 7 gives {true, 7, -1, 0}; K holding one argument gives {false, 0, 6, 1}.
  if (v.kind == ValueKind::number) return {true, static_cast<int>(v.number), -1, 0};
  return {false, 0, v.card, v.argc};
}

std::string GameState::printed_field(int player, int slot) const {
  return printed(slot_of(impl_->game, player, slot).field.get());
}

int GameState::live_slots(int player) const {
  if (player < 0 || player > 1) throw std::out_of_range("no such player");
  return slotduel::live_slots(impl_->game, player);
}

Verdict GameState::verdict() const {
  const Impl& s = *impl_;
  const std::optional<MatchResult>& result = s.clock.result();
  // While the game is on, the live counts are taken from the board now; once it is decided, they
  // come from the stored result.
  if (!result) return {Standing::on, -1, {slotduel::live_slots(s.game, 0), slotduel::live_slots(s.game, 1)}, s.clock.turn()};
  return {standing_of(result->end), result->winner, {result->live[0], result->live[1]}, result->turn};
}

}  // namespace slotduel
