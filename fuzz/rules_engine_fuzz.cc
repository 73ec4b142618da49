// The rules engine driven by arbitrary sequences of moves, decoded from the
// input, run through apply_move and run_zombie_phase as a turn runs them, and
// compared after every step with the reference rules: every vitality, every
// field's shape, the failure of every failed action, the applications used.
// A failed action must leave exactly the effects made before its failure.
//
// Input: a sequence of operations, one byte each plus its operands:
//   op % 8 in 0..3  a move: player bit 3, kind bit 4, then card and slot bytes
//   op % 8 == 4     the zombie phase of player bit 3 (bit 4: print the zombies'
//                   fields as the turn does, bit 5 with print-fields)
//   op % 8 == 5     a move repeated 1 + 64 * n times (deep nesting), n a byte,
//                   or until it fails
//   op % 8 == 6     slot a's field applied to another slot's field (zombie
//                   flag bit 5), stored in slot a as a move would store it
//   op % 8 == 7     the printed form of one slot, checked in full
// After every move the acting slot's printed length is checked, and its text
// when short; at the end every field's text is checked.
#include <fcntl.h>
#include <unistd.h>

#include "channel/log.h"
#include "common/failure.h"
#include "engine_checks.h"
#include "rules/engine.h"
#include "rules/play.h"

namespace {

using reference::Fail;
using slotduel::Failure;
using slotduel::FailureKind;
using slotduel::Game;
using slotduel::Slot;

Fail fail_of(const Failure& f) {
  switch (f.kind) {
    case FailureKind::native_error: return Fail::error;
    case FailureKind::app_limit_exceeded: return Fail::app_limit;
    case FailureKind::invalid_argument:
      FUZZ_CHECK(f.text == "index out of bounds");
      return Fail::index;
    default: FUZZ_CHECK(false, "unexpected failure %s", slotduel::failure_text(f).c_str());
  }
  return Fail::error;
}

Slot& slot_of(Game& game, int p, int i) {
  return game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
}

// Slot a's field applied to `x` as a move evaluates it: a dead acting slot
// fails before anything is applied, the result replaces the field, a failure
// resets a field that is not a zombie's.
bool cross_move(Game& game, int p, int a, bool zombie, slotduel::ValueRef x, Fail& why) {
  Slot& s = slot_of(game, p, a);
  slotduel::ValueRef f = s.field;
  if (s.vitality <= 0) {
    why = Fail::error;
    s.field = slotduel::ValueRef::share(game.identity());
    return false;
  }
  slotduel::ValueRef result = slotduel::do_app(game, p, zombie, f.get(), x.get());
  if (!result) {
    why = fail_of(slotduel::take_fault(game));
    if (s.vitality >= 0) s.field = slotduel::ValueRef::share(game.identity());
    return false;
  }
  FUZZ_CHECK(game.engine.fault == slotduel::Fault::none);
  s.field = std::move(result);
  return true;
}

struct Run {
  Game& game;
  reference::Rules& rules;
  slotduel::OutStream& log;

  void compare_outcome(bool ok, Fail why, bool want_ok, Fail want_why) {
    FUZZ_CHECK(ok == want_ok, "the engine %s, the reference %s", ok ? "succeeded" : "failed",
               want_ok ? "succeeded" : "failed");
    if (!ok) FUZZ_CHECK(why == want_why, "failure %d, want %d", static_cast<int>(why), static_cast<int>(want_why));
    const slotduel::Engine& engine = game.engine;
    FUZZ_CHECK(engine.apps_left >= 0 && engine.apps_left <= slotduel::app_limit);
    FUZZ_CHECK(engine.apps_left == rules.apps_left, "apps_left %d, want %d", engine.apps_left, rules.apps_left);
  }

  bool move(int p, int kind, int card, int i) {
    reference::Slot& rs = rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
    slotduel::TurnOutcome outcome;
    slotduel::apply_move(game, p, {kind, card, i}, outcome);
    bool ok = !outcome.failure;
    Fail why = ok ? Fail{} : fail_of(*outcome.failure);
    Fail want_why{};
    bool want_ok = kind == 1 ? rules.move(p, i, card, rs.field, want_why) : rules.move(p, i, rs.field, card, want_why);
    compare_outcome(ok, why, want_ok, want_why);
    check_changes(outcome.changes);
    return ok;
  }

  // The changes listed are exactly the slots whose state differs from before.
  void check_changes(const std::vector<slotduel::SlotChange>& changes) {
    for (const slotduel::SlotChange& c : changes) {
      const Slot& s = slot_of(game, c.player, c.slot);
      FUZZ_CHECK(s.vitality == c.vitality && s.field.get() == c.field.get(), "change of slot %d of %d", c.slot,
                 c.player);
    }
  }

  void cross(int p, int a, int q, int b, bool zombie) {
    Fail why{}, want_why{};
    bool ok = cross_move(game, p, a, zombie, slot_of(game, q, b).field, why);
    reference::Slot& ra = rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(a)];
    reference::Slot& rb = rules.board[static_cast<std::size_t>(q)][static_cast<std::size_t>(b)];
    bool want_ok;
    try {
      if (ra.vitality <= 0) throw Fail::error;
      ra.field = rules.evaluate(p, zombie, ra.field, rb.field);
      want_ok = true;
    } catch (Fail fail) {
      want_why = fail;
      want_ok = false;
      if (ra.vitality >= 0) ra.field = reference::I;
    }
    compare_outcome(ok, why, want_ok, want_why);
  }

  void zombies(int p, bool print, bool print_fields) {
    slotduel::TurnOutcome outcome;
    slotduel::run_zombie_phase(game, p, outcome);
    rules.zombie_phase(p);
    check_changes(outcome.zombie_changes);
    const slotduel::Log out{log, !print};
    for (const slotduel::ZombieRun& run : outcome.zombies) {
      if (print_fields)
        efprintf(out, "applying zombie slot %d={%d,%s} to I\n", run.slot, -1, slotduel::Printed{run.field.get()});
      if (run.failure) efprintf(out, "Exception: %s\n", slotduel::failure_text(*run.failure));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static reference::Rules rules;
  static int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  slotduel::OutStream log{};
  log.fd = null_fd;
  Game game;
  rules.reset();
  static fuzz::Verified verified;
  verified.reset(game);
  Run run{game, rules, log};
  constexpr std::uint64_t short_form = 4096;
  auto reference_field = [&](int p, int i) {
    return rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)].field;
  };

  fuzz::Bytes bytes(data, size);
  while (!bytes.empty()) {
    std::uint8_t op = bytes.byte();
    int p = op >> 3 & 1;
    int kind = (op >> 4 & 1) + 1;
    switch (op % 8) {
      case 4: run.zombies(p, op & 16, op & 32); break;
      case 5: {
        int card = bytes.byte() % 15, i = bytes.byte();
        int count = 1 + 64 * bytes.byte();
        // Up to the first failure: a failed move resets the slot, and a run
        // of identical failures teaches nothing new.
        for (int n = 0; n < count && run.move(p, kind, card, i); ++n) {
        }
        break;
      }
      case 6: {
        int a = bytes.byte(), q = op >> 4 & 1, b = bytes.byte();
        run.cross(p, a, q, b, op & 32);
        break;
      }
      case 7: {
        int i = bytes.byte();
        fuzz::check_printed(slot_of(game, p, i).field.get(), rules, reference_field(p, i));
        break;
      }
      default: {
        int card = bytes.byte() % 15, i = bytes.byte();
        run.move(p, kind, card, i);
        fuzz::check_printed(slot_of(game, p, i).field.get(), rules, reference_field(p, i), short_form);
        break;
      }
    }
    fuzz::check_board(game, rules, &verified);
  }
  fuzz::check_board(game, rules);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < slotduel::slot_count; ++i)
      if (!slotduel::is_identity(slot_of(game, p, i).field.get()))
        fuzz::check_printed(slot_of(game, p, i).field.get(), rules, reference_field(p, i));
  // Nothing outlives the board: every pooled Value goes back.
  game.board = {};
  game.forget_changes();
  FUZZ_CHECK(game.values().live() == 0, "%llu Values leaked",
             static_cast<unsigned long long>(game.values().live()));
  return 0;
}
