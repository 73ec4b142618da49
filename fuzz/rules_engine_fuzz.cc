// The rules engine driven by arbitrary sequences of moves, decoded from the
// input, run through do_app and apply_zombies the way a turn runs them, and
// compared after every step with the reference rules: every vitality, every
// field's shape, the failure of every failed action, the applications used.
// A failed action must leave exactly the effects made before its failure.
//
// Input: a sequence of operations, one byte each plus its operands:
//   op % 8 in 0..3  a move: player bit 3, kind bit 4, then card and slot bytes
//   op % 8 == 4     the zombie phase of player bit 3 (bit 4: print the lines)
//   op % 8 == 5     a move repeated 1 + 64 * n times (deep nesting), n a byte,
//                   or until it fails
//   op % 8 == 6     slot a's field applied to another slot's field (zombie
//                   flag bit 5), stored in slot a as a move would store it
//   op % 8 == 7     the printed form of one slot, checked in full
// After every move the acting slot's printed length is checked, and its text
// when short; at the end every field's text is checked.
#include <fcntl.h>
#include <unistd.h>

#include "channel/out_stream.h"
#include "common/failure.h"
#include "common/settings.h"
#include "engine_checks.h"
#include "referee/turn.h"
#include "rules/engine.h"

namespace {

using reference::Fail;
using slotduel::board;
using slotduel::engine;
using slotduel::Failure;
using slotduel::FailureKind;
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

Slot& slot_of(int p, int i) { return board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)]; }

// The move as a turn evaluates it: a dead acting slot fails before anything
// is applied, the result replaces the field, a failure resets a field that
// is not a zombie's.
bool engine_move(int p, int i, bool zombie, slotduel::ValueRef f, slotduel::ValueRef x, Fail& why) {
  Slot& s = slot_of(p, i);
  try {
    if (s.vitality <= 0) throw slotduel::native_error();
    slotduel::ValueRef result = slotduel::do_app(p, zombie, f.get(), x.get());
    FUZZ_CHECK(result && engine.fault == slotduel::Fault::none);
    s.field = std::move(result);
    return true;
  } catch (const Failure& failure) {
    why = fail_of(failure);
    if (s.vitality >= 0) s.field = slotduel::ValueRef::share(slotduel::identity());
    return false;
  }
}

struct Run {
  reference::Rules& rules;
  slotduel::OutStream& log;

  void compare_outcome(bool ok, Fail why, bool want_ok, Fail want_why) {
    FUZZ_CHECK(ok == want_ok, "the engine %s, the reference %s", ok ? "succeeded" : "failed",
               want_ok ? "succeeded" : "failed");
    if (!ok) FUZZ_CHECK(why == want_why, "failure %d, want %d", static_cast<int>(why), static_cast<int>(want_why));
    FUZZ_CHECK(engine.apps_left >= 0 && engine.apps_left <= slotduel::app_limit);
    FUZZ_CHECK(engine.apps_left == rules.apps_left, "apps_left %d, want %d", engine.apps_left, rules.apps_left);
  }

  bool move(int p, int kind, int card, int i) {
    Slot& s = slot_of(p, i);
    slotduel::ValueRef c = slotduel::ValueRef::share(slotduel::card(card));
    reference::Slot& rs = rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
    Fail why{}, want_why{};
    bool ok = kind == 1 ? engine_move(p, i, false, c, s.field, why) : engine_move(p, i, false, s.field, c, why);
    bool want_ok = kind == 1 ? rules.move(p, i, card, rs.field, want_why) : rules.move(p, i, rs.field, card, want_why);
    compare_outcome(ok, why, want_ok, want_why);
    return ok;
  }

  void cross(int p, int a, int q, int b, bool zombie) {
    Fail why{}, want_why{};
    bool ok = engine_move(p, a, zombie, slot_of(p, a).field, slot_of(q, b).field, why);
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

  void zombies(int p) {
    slotduel::apply_zombies(p, log);
    rules.zombie_phase(p);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static reference::Rules rules;
  static int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  slotduel::OutStream log{};
  log.fd = null_fd;
  slotduel::reset_board();
  slotduel::engine = slotduel::Engine{};
  slotduel::settings = slotduel::Settings{};
  slotduel::settings.silent = true;
  rules.reset();
  static fuzz::Verified verified;
  verified.reset();
  Run run{rules, log};
  constexpr std::uint64_t short_form = 4096;

  fuzz::Bytes bytes(data, size);
  while (!bytes.empty()) {
    std::uint8_t op = bytes.byte();
    int p = op >> 3 & 1;
    int kind = (op >> 4 & 1) + 1;
    switch (op % 8) {
      case 4:
        slotduel::settings.silent = !(op & 16);
        slotduel::settings.print_fields = op & 32;
        run.zombies(p);
        slotduel::settings.silent = true;
        break;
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
        fuzz::check_printed(slot_of(p, i).field.get(), rules,
                            rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)].field);
        break;
      }
      default: {
        int card = bytes.byte() % 15, i = bytes.byte();
        run.move(p, kind, card, i);
        fuzz::check_printed(slot_of(p, i).field.get(), rules,
                            rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)].field, short_form);
        break;
      }
    }
    fuzz::check_board(rules, &verified);
  }
  fuzz::check_board(rules);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < slotduel::slot_count; ++i)
      if (!slotduel::is_identity(slot_of(p, i).field.get()))
        fuzz::check_printed(slot_of(p, i).field.get(), rules,
                            rules.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)].field);
  // Nothing outlives the board: every pooled Value goes back.
  slotduel::reset_board();
  FUZZ_CHECK(slotduel::live_value_count() == 0, "%llu Values leaked",
             static_cast<unsigned long long>(slotduel::live_value_count()));
  return 0;
}
