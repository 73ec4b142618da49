// The public GameState: its start, turn alternation, a failed move's repair,
// the refusal of moves out of range, copies, and the final judging.
#include "slotduel/game_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace slotduel {
namespace {

Move card_to_slot(const char* card, int slot) { return {1, card_number(card), slot}; }
Move slot_to_card(int slot, const char* card) { return {2, card_number(card), slot}; }

TEST(GameState, CardsAndMoveKindsHaveNamesThatAreTheirNumbers) {
  const std::pair<const char*, card::Card> cards[] = {
      {"zero", card::zero}, {"succ", card::succ},     {"dbl", card::dbl},       {"get", card::get},
      {"put", card::put},   {"S", card::S},           {"K", card::K},           {"I", card::I},
      {"inc", card::inc},   {"dec", card::dec},       {"attack", card::attack}, {"help", card::help},
      {"copy", card::copy}, {"revive", card::revive}, {"zombie", card::zombie}};
  for (const auto& [name, number] : cards) EXPECT_EQ(card_number(name), number) << name;
  // The helpers above write the kinds as plain 1 and 2; these two lines tie those numbers to the
  // named constants.
  EXPECT_EQ((Move{move_kind::card_to_slot, card::dec, 0}), (Move{1, 9, 0}));
  EXPECT_EQ((Move{move_kind::slot_to_card, card::zero, 3}), slot_to_card(3, "zero"));
}

TEST(GameState, StartsWithEverySlotAtFullVitalityHoldingI) {
  GameState game;
  EXPECT_EQ(game.turn(), 1);
  EXPECT_EQ(game.player_on_move(), 0);
  EXPECT_EQ(game.vitality(1, 255), 10000);
  EXPECT_EQ(game.printed_field(0, 0), "I");
  Field f = game.field(0, 0);
  EXPECT_FALSE(f.is_number);
  EXPECT_EQ(f.card, card_number("I"));
  EXPECT_EQ(game.verdict().standing, Standing::on);
  EXPECT_EQ(game.live_slots(1), 256);
}

TEST(GameState, PlayersAlternateAndATurnIsOneMoveEach) {
  GameState game;
  game.apply(slot_to_card(3, "zero"));
  EXPECT_EQ(game.player_on_move(), 1);
  // The turn number rises only once player 1 has moved too, so after one move it is still 1.
  EXPECT_EQ(game.turn(), 1);
  game.apply(card_to_slot("K", 3));
  EXPECT_EQ(game.player_on_move(), 0);
  EXPECT_EQ(game.turn(), 2);
  EXPECT_TRUE(game.field(0, 3).is_number);
  // The same slot number means a different slot for each player: player 0's slot 3 holds 0 while
  // player 1's holds K(I).
  EXPECT_EQ(game.printed_field(1, 3), "K(I)");
}

TEST(GameState, AFailedMoveResetsTheFieldToI) {
  GameState game;
  game.apply(slot_to_card(0, "zero"));  // I(zero): the number 0
  game.apply(card_to_slot("I", 0));
  MoveResult result = game.apply(slot_to_card(0, "succ"));  // 0 is no function
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.failure, "Native.Error");
  EXPECT_EQ(game.printed_field(0, 0), "I");
  // dec 0 hits the opponent's slot 255, then gives I.
  game.apply(card_to_slot("I", 0));
  // The failed move replaced the 0 with I, so it must be built again before dec can be applied to
  // it.
  game.apply(slot_to_card(0, "zero"));
  game.apply(card_to_slot("I", 0));
  EXPECT_FALSE(game.apply(card_to_slot("dec", 0)).failed);
  // One dec takes 1 off the starting 10000.
  EXPECT_EQ(game.vitality(1, 255), 9999);
}

TEST(GameState, RefusesMovesOutOfRangeAndPlaysNothing) {
  GameState game;
  // Each move has one bad part: a kind other than 1 or 2, a card just outside 0 to 14, or a slot
  // just outside 0 to 255.
  for (Move bad : {Move{3, 0, 0}, Move{1, 15, 0}, Move{2, -1, 0}, Move{1, 0, 256}, Move{2, 0, -1}})
    EXPECT_THROW(game.apply(bad), std::invalid_argument);
  EXPECT_EQ(game.player_on_move(), 0);
  // The reading methods throw a different exception from apply: out_of_range instead of
  // invalid_argument.
  EXPECT_THROW(game.vitality(2, 0), std::out_of_range);
  EXPECT_THROW(game.field(0, 256), std::out_of_range);
}

TEST(GameState, ACopyGoesItsOwnWay) {
  GameState game;
  game.apply(slot_to_card(0, "zero"));
  GameState copy = game;
  copy.apply(card_to_slot("K", 0));
  // The copy was taken with player 1 on move, so K was player 1's and S is player 0's, applied to
  // the 0 in slot 0.
  copy.apply(card_to_slot("S", 0));
  EXPECT_EQ(copy.printed_field(1, 0), "K(I)");
  EXPECT_EQ(copy.printed_field(0, 0), "S(zero)");
  EXPECT_EQ(game.printed_field(1, 0), "I");
  EXPECT_EQ(game.printed_field(0, 0), "zero");
  EXPECT_EQ(game.player_on_move(), 1);
  // Assignment replaces all the copy had played: K(I) is gone and slot 0 holds the number again.
  copy = game;
  EXPECT_EQ(copy.printed_field(1, 0), "I");
  EXPECT_TRUE(copy.field(0, 0).is_number);
}

TEST(GameState, IdlePlayersDrawAfterTheLastTurn) {
  GameState game;
  while (game.verdict().standing == Standing::on) game.apply(card_to_slot("I", 0));
  Verdict v = game.verdict();
  EXPECT_EQ(v.standing, Standing::draw);
  // Two moves make a turn, so the loop plays 200000 moves before the game is judged.
  EXPECT_EQ(v.turn, 100000);
  EXPECT_EQ(v.live[0], 256);
  EXPECT_THROW(game.apply(card_to_slot("I", 0)), std::logic_error);
}

TEST(CardNumber, FindsExactNamesOnly) {
  EXPECT_EQ(card_number("zero"), 0);
  EXPECT_EQ(card_number("zombie"), 14);
  // Names are case-sensitive: "S" is card 5, while "s" is no card and gives -1.
  EXPECT_EQ(card_number("s"), -1);
  EXPECT_EQ(card_name(5), "S");
}

}  // namespace
}  // namespace slotduel
