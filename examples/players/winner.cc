// winner: plays to win, and beats a passive opponent in a few hundred turns.
//
// The plan, in three acts:
//   1. Kill the opponent's slot 255 with two attacks of 5556 from our slots
//      0 and 1 (each takes 9 * 5556 / 10 = 5000 of its 10000).
//   2. Build two functions in our slots: a zombie payload Z, and a re-planter
//      R that plants Z into the opponent's dead slot 255 and gives back R
//      itself, so that one move ("apply slot R to zero") can plant it again
//      and again.
//   3. Repeat: plant the zombie, then count our counter slot up by one. At the
//      start of the opponent's next turn the zombie runs as the opponent, where
//      help works backwards: help(i)(j)(10000) makes the opponent's slot i pay
//      10000 and takes 11000 from its slot j. Z does that twice, killing the
//      opponent's slots 4a to 4a+3, where a is our counter (which Z reads with
//      copy). 64 rounds kill all 256.
//
// Everything is built from the cards by a small compiler (Term, build): it
// turns a term such as attack(zero)(zero)(get(zero)) into the moves that leave
// its value in a slot. Our slots never change unless we change them (the
// opponent in mind is passive), so the plan is computed up front; the
// opponent's moves are read, as the protocol wants, and otherwise ignored.
//
//   ../../slotduel match ./winner ./idle      (or scripts/match, which shows the log)
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player.h"

namespace {

using player::Move;

// A card, or one term applied to another.
class Term {
 public:
  explicit Term(std::string card) : card_(std::move(card)) {}
  Term operator()(const Term& x) const { return Term(*this, x); }

  bool is_card() const { return !function_; }
  const std::string& card() const { return card_; }
  const Term& function() const { return *function_; }
  const Term& argument() const { return *argument_; }

 private:
  Term(const Term& f, const Term& x)
      : function_(std::make_shared<Term>(f)), argument_(std::make_shared<Term>(x)) {}
  std::string card_;
  std::shared_ptr<const Term> function_, argument_;
};

const Term S("S"), K("K"), zero("zero"), succ("succ"), dbl("dbl"), get("get"), copy("copy"), help("help"),
    attack("attack"), zombie("zombie");

// zero, then succ and dbl: 5556 is built from its binary digits.
Term number(int n) {
  if (n == 0) return zero;
  return n % 2 == 1 ? succ(number(n - 1)) : dbl(number(n / 2));
}

// x -> f(g(x)) and x -> v; and x -> f(x)(g(x)), which runs f first: when f(x)
// is an effect card's I, the result is g(x).
Term compose(const Term& f, const Term& g) { return S(K(f))(g); }
Term constant(const Term& v) { return K(v); }
Term both(const Term& f, const Term& g) { return S(f)(g); }

// Moves that turn the slot's field F into F(x). A card is one move; for a
// compound a(b) we use F(a(b)) = S(K(F))(a)(b): K and S around the field, then
// the two parts in turn.
void apply_field(int slot, const Term& x, std::vector<Move>& moves) {
  if (x.is_card()) {
    moves.push_back(player::slot_to_card(slot, x.card()));
    return;
  }
  moves.push_back(player::card_to_slot("K", slot));
  moves.push_back(player::card_to_slot("S", slot));
  apply_field(slot, x.function(), moves);
  apply_field(slot, x.argument(), moves);
}

// Moves that leave the value of t in the slot, whose field must be I.
void build(int slot, const Term& t, std::vector<Move>& moves) {
  if (t.is_card()) {
    moves.push_back(player::slot_to_card(slot, t.card()));  // I applied to the card is the card
  } else if (t.function().is_card()) {
    build(slot, t.argument(), moves);
    moves.push_back(player::card_to_slot(t.function().card(), slot));
  } else {
    build(slot, t.function(), moves);
    apply_field(slot, t.argument(), moves);
  }
}

// Our slots and what they hold.
constexpr int attacker_a = 0;  // pays the first attack; holds its amount
constexpr int attacker_b = 1;  // pays the second attack
constexpr int counter = 1;     // then: the group of 4 slots the zombie kills next
constexpr int amount = 2;      // 10000, what each help of the zombie costs
constexpr int payload = 3;     // Z
constexpr int replanter = 4;   // R
constexpr int scratch = 5;     // where the attacks are built and run

constexpr int attack_amount = 5556;
constexpr int full_vitality = 10000;
constexpr int rounds = 64;

std::deque<Move> plan() {
  std::vector<Move> m;
  // Act 1: attack(i)(0)(get(0)) makes our slot i pay the amount in slot 0 and
  // hits the opponent's slot 255 - 0.
  build(attacker_a, number(attack_amount), m);
  build(scratch, attack(number(attacker_a))(zero)(get(number(attacker_a))), m);
  build(scratch, attack(number(attacker_b))(zero)(get(number(attacker_a))), m);

  // Act 2. Inside the zombie, `copy` reads our slots (we are its opponent).
  build(amount, number(full_vitality), m);
  Term base = compose(dbl, compose(dbl, compose(copy, constant(number(counter)))));  // 4a
  Term cost = compose(copy, constant(number(amount)));
  // x -> help(i(x))(j(x))(cost(x)): in the zombie, the opponent's slot i pays
  // 10000, all it has, and its slot j loses 11000.
  auto kill = [&](const Term& i, const Term& j) { return S(S(S(K(help))(i))(j))(cost); };
  // The four slots 4a, 4a + 1, 4a + 2, 4a + 3.
  Term first = base, second = compose(succ, first), third = compose(succ, second),
       fourth = compose(succ, third);
  build(payload, both(kill(first, second), kill(third, fourth)), m);
  // R: x -> zombie(0)(get(payload)), which plants Z in the opponent's slot
  // 255 and gives I; then I(get(replanter)), which is R again.
  Term plant = compose(zombie(zero), compose(get, constant(number(payload))));
  Term itself = compose(get, constant(number(replanter)));
  build(replanter, both(plant, itself), m);

  // Act 3. The counter starts at zero and goes up after each planting.
  m.push_back(player::slot_to_card(counter, "zero"));
  for (int round = 0; round < rounds; ++round) {
    m.push_back(player::slot_to_card(replanter, "zero"));
    m.push_back(player::card_to_slot("succ", counter));
  }
  return {m.begin(), m.end()};
}

}  // namespace

int main(int argc, char** argv) {
  std::deque<Move> moves = plan();
  auto next = [&] {
    if (moves.empty()) return player::card_to_slot("I", 0);  // nothing left to do
    Move m = moves.front();
    moves.pop_front();
    return m;
  };
  return player::play(player::player_number(argc, argv), next, [](const Move&) {});
}
