#include "referee/turn.h"

#include "common/failure.h"
#include "common/format.h"
#include "common/settings.h"
#include "referee/number_line.h"
#include "rules/cards.h"
#include "rules/checks.h"
#include "rules/engine.h"
#include "rules/printed.h"

namespace slotduel {
namespace {

void list_slots(int p, OutStream& log) {
  efprintf(log, "*** player %d's turn, with slots:\n", p);
  for (int i = 0; i < slot_count; ++i) {
    const Slot& s = board[p][static_cast<std::size_t>(i)];
    if (s.vitality == initial_vitality && (!settings.print_fields || is_identity(s.field.get()))) continue;
    if (settings.print_fields)
      efprintf(log, "%d={%d,%s}\n", i, s.vitality, Printed{s.field.get()});
    else
      efprintf(log, "%d={%d,%s}\n", i, s.vitality, "_");
  }
  efprintf(log, "(slots {%d,%s} are omitted)\n", initial_vitality, settings.print_fields ? "I" : "_");
}

void report(OutStream& log, const Failure& f) { efprintf(log, "Exception: %s\n", failure_text(f)); }

// The move text: kind 1 "1\n<card>\n<slot>\n", kind 2 "2\n<slot>\n<card>\n".
std::string move_text(std::int64_t kind, const CardRead& card, const SlotRead& slot) {
  std::string number = std::to_string(slot.number);
  return kind == 1 ? "1\n" + card.name + "\n" + number + "\n" : "2\n" + number + "\n" + card.name + "\n";
}

}  // namespace

ValueRef do_app(int p, bool zombie, Value* f, Value* x) {
  engine.proponent = p;
  engine.zombie_mode = zombie;
  engine.apps_left = app_limit;
  ValueRef result = app(f, x);
  if (!result) raise_fault();
  return result;
}

void apply_zombies(int p, OutStream& log) {
  for (int i = 0; i < slot_count; ++i) {
    Slot& s = board[p][static_cast<std::size_t>(i)];
    if (s.vitality >= 0) continue;
    if (s.vitality != -1) throw assert_failure("src/referee/turn.cc", __LINE__, 4);
    if (settings.print_fields)
      efprintf(log, "applying zombie slot %d={%d,%s} to I\n", i, s.vitality, Printed{s.field.get()});
    else
      efprintf(log, "applying zombie slot %d={%d,%s} to I\n", i, s.vitality, "_");
    try {
      ValueRef zombie = s.field;
      do_app(p, true, zombie.get(), identity());
    } catch (...) {
      report(log, current_failure());
    }
    s.field = ValueRef::share(identity());
    s.vitality = 0;
  }
}

CardRead read_card(const LineReader& read, OutStream& log) {
  efprintf(log, "card name?\n");
  std::string name = read();
  Value* card = find(name);
  return {std::move(name), card};
}

SlotRead read_slot(int p, const LineReader& read, OutStream& log) {
  efprintf(log, "slot no?\n");
  std::int64_t number = number_line(read());
  Slot* slot = dead_or_alive(p, number);
  if (!slot) raise_fault();
  return {static_cast<int>(number), slot};
}

std::string turn(int p, const LineReader& read, OutStream& log) {
  if (!settings.silent) list_slots(p, log);
  apply_zombies(p, log);
  efprintf(log, "(1) apply card to slot, or (2) apply slot to card?\n");
  turn_time_left = turn_time_limit;
  try {
    std::int64_t kind = number_line(read());
    if (kind != 1 && kind != 2) throw failure("please specify 1 or 2");
    CardRead card;
    SlotRead slot;
    if (kind == 1) {
      card = read_card(read, log);
      slot = read_slot(p, read, log);
      efprintf(log, "player %d applied card %s to slot %d\n", p, card.name, slot.number);
    } else {
      slot = read_slot(p, read, log);
      card = read_card(read, log);
      efprintf(log, "player %d applied slot %d to card %s\n", p, slot.number, card.name);
    }
    std::string text = move_text(kind, card, slot);
    // Both values are taken now, before anything is evaluated.
    ValueRef f = kind == 1 ? ValueRef::share(card.card) : slot.slot->field;
    ValueRef x = kind == 1 ? slot.slot->field : ValueRef::share(card.card);
    try {
      if (slot.slot->vitality <= 0) throw native_error();  // a dead slot cannot act
      ValueRef result = do_app(p, false, f.get(), x.get());
      slot.slot->field = std::move(result);
    } catch (...) {
      report(log, current_failure());
      if (slot.slot->vitality >= 0) {
        efprintf(log, "slot %d reset to I\n", slot.number);
        slot.slot->field = ValueRef::share(identity());
      }
    }
    return text;
  } catch (...) {
    report(log, current_failure());
    return std::string(no_move);
  }
}

}  // namespace slotduel
