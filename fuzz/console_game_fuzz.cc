// A whole console game fed arbitrary bytes as its standard input, in
// process: a new game, the input in a memory file read through an InStream,
// and the program's own console loop (only or alt) until the input ends. The
// first byte chooses print-fields, silent and one or two players. Afterwards
// every line of the log must be one the referee can print, every turn's
// result a move text or "0\n", the board in range, and no Value may outlive
// the board.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "channel/in_stream.h"
#include "channel/out_stream.h"
#include "common/failure.h"
#include "common/settings.h"
#include "fuzz_support.h"
#include "referee/console.h"
#include "rules/board.h"
#include "rules/cards.h"
#include "rules/game.h"
#include "rules/printed.h"

namespace {

// The settings of the current input's game.
slotduel::Settings settings;

bool is_card_name(std::string_view name) {
  for (const auto& spec : slotduel::card_specs)
    if (spec.name == name) return true;
  return false;
}

// Plain decimal without sign or leading zeros, in range.
bool is_number(std::string_view text, long low, long high) {
  if (text.empty() || text.size() > 6 || (text.size() > 1 && text[0] == '0')) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= low && n <= high;
}

// Takes `prefix` off the front of `line`.
bool eat(std::string_view& line, std::string_view prefix) {
  if (line.substr(0, prefix.size()) != prefix) return false;
  line.remove_prefix(prefix.size());
  return true;
}

// Takes a decimal number (optionally negative) off the front.
bool eat_number(std::string_view& line, long low, long high) {
  std::size_t n = line[0] == '-' ? 1 : 0;
  while (n < line.size() && line[n] >= '0' && line[n] <= '9') ++n;
  std::string_view digits = line.substr(0, n);
  bool negative = !digits.empty() && digits[0] == '-';
  if (!is_number(negative ? digits.substr(1) : digits, 0, 99999)) return false;
  long value = std::stol(std::string(digits));
  line.remove_prefix(n);
  return value >= low && value <= high;
}

void check_move_text(std::string_view text) {
  if (text == "0\n") return;
  FUZZ_CHECK(text.size() >= 4 && (text[0] == '1' || text[0] == '2') && text[1] == '\n' && text.back() == '\n',
             "move text \"%.*s\"", static_cast<int>(text.size()), text.data());
  std::string_view body = text.substr(2, text.size() - 3);
  std::size_t feed = body.find('\n');
  FUZZ_CHECK(feed != std::string_view::npos);
  std::string_view first = body.substr(0, feed), second = body.substr(feed + 1);
  std::string_view card = text[0] == '1' ? first : second, slot = text[0] == '1' ? second : first;
  FUZZ_CHECK(is_card_name(card) && is_number(slot, 0, 255), "move text \"%.*s\"", static_cast<int>(text.size()),
             text.data());
}

// A printed form in a log line: capped, and cut only with "...".
void check_form(std::string_view form) {
  FUZZ_CHECK(form.size() <= slotduel::printed_cap + 3, "a form of %zu bytes", form.size());
  if (form.size() > slotduel::printed_cap) FUZZ_CHECK(form.substr(slotduel::printed_cap) == "...");
  if (!settings.print_fields) FUZZ_CHECK(form == "_");
}

void check_exception(std::string_view text) {
  static const std::string_view exact[] = {
      "Native.Error", "Native.AppLimitExceeded", "Failure(\"int_of_string\")", "Failure(\"please specify 1 or 2\")",
      "Invalid_argument(\"index out of bounds\")", "End_of_file"};
  for (std::string_view e : exact)
    if (text == e) return;
  FUZZ_CHECK(eat(text, "Failure(\"unknown card: ") && text.size() >= 2 && text.substr(text.size() - 2) == "\")",
             "exception \"%.*s\"", static_cast<int>(text.size()), text.data());
}

void check_line(std::string_view line, int players) {
  std::string_view rest = line;
  auto fail = [&] {
    FUZZ_CHECK(false, "unexpected log line \"%.*s\"", static_cast<int>(std::min<std::size_t>(line.size(), 300)),
               line.data());
  };
  if (line == "(1) apply card to slot, or (2) apply slot to card?" || line == "card name?" || line == "slot no?") {
  } else if (line == "(slots {10000,I} are omitted)" || line == "(slots {10000,_} are omitted)") {
    if ((line[14] == 'I') != settings.print_fields) fail();
  } else if (eat(rest, "###### turn ")) {
    if (!eat_number(rest, 1, 1 << 30) || !rest.empty()) fail();
  } else if (eat(rest, "*** player ")) {
    if (!eat_number(rest, 0, players - 1) || rest != "'s turn, with slots:") fail();
  } else if (eat(rest, "applying zombie slot ")) {
    if (!eat_number(rest, 0, 255) || !eat(rest, "={-1,") || rest.size() < 7 || rest.substr(rest.size() - 6) != "} to I")
      fail();
    check_form(rest.substr(0, rest.size() - 6));
  } else if (eat(rest, "Exception: ")) {
    check_exception(rest);
  } else if (eat(rest, "player ")) {
    if (!eat_number(rest, 0, players - 1)) fail();
    if (eat(rest, " applied card ")) {
      std::size_t to = rest.rfind(" to slot ");
      if (to == std::string_view::npos || !is_card_name(rest.substr(0, to)) ||
          !is_number(rest.substr(to + 9), 0, 255))
        fail();
    } else if (eat(rest, " applied slot ")) {
      if (!eat_number(rest, 0, 255) || !eat(rest, " to card ") || !is_card_name(rest)) fail();
    } else {
      fail();
    }
  } else if (eat(rest, "slot ")) {
    if (!eat_number(rest, 0, 255) || rest != " reset to I") fail();
  } else if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
    // A listed slot: "%d={%d,%s}".
    if (!eat_number(rest, 0, 255) || !eat(rest, "={") || !eat_number(rest, -1, 65535) || !eat(rest, ",") ||
        rest.empty() || rest.back() != '}')
      fail();
    check_form(rest.substr(0, rest.size() - 1));
  } else {
    fail();
  }
}

// Checks every turn's result as the loop plays it.
struct TurnChecker : slotduel::MatchObserver {
  long turns = 0;
  void after_move(int, const slotduel::TurnOutcome& outcome) override {
    check_move_text(outcome.move ? slotduel::move_text(*outcome.move) : "0\n");
    ++turns;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int input_fd = ::memfd_create("console-input", MFD_CLOEXEC);
  static int log_fd = ::memfd_create("console-log", MFD_CLOEXEC);
  fuzz::Bytes bytes(data, size);
  std::uint8_t mode = bytes.byte();
  std::string_view input = bytes.rest();

  FUZZ_CHECK(::ftruncate(input_fd, 0) == 0 && ::lseek(input_fd, 0, SEEK_SET) == 0);
  FUZZ_CHECK(::write(input_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  FUZZ_CHECK(::lseek(input_fd, 0, SEEK_SET) == 0);
  FUZZ_CHECK(::ftruncate(log_fd, 0) == 0 && ::lseek(log_fd, 0, SEEK_SET) == 0);

  settings = slotduel::Settings{};
  settings.print_fields = !(mode & 1);
  settings.silent = mode & 2;
  const int players = mode & 4 ? 2 : 1;

  slotduel::Game game;
  slotduel::InStream in{};
  in.fd = input_fd;
  slotduel::OutStream log{};
  log.fd = log_fd;
  TurnChecker checker;
  int status = players == 2 ? slotduel::play_two_players(game, 0, settings, in, log, checker)
                            : slotduel::play_one_player(game, 0, settings, in, log, checker);
  FUZZ_CHECK(status == 0);
  slotduel::flush(log);
  const long turns = checker.turns;
  FUZZ_CHECK(turns <= static_cast<long>(input.size()) + 1, "%ld turns from %zu bytes", turns, input.size());

  for (const auto& player : game.board)
    for (const slotduel::Slot& s : player) FUZZ_CHECK(s.vitality >= -1 && s.vitality <= 65535);

  // Every line of the log is one the referee prints; nothing when silent.
  off_t length = ::lseek(log_fd, 0, SEEK_CUR);
  if (settings.silent) FUZZ_CHECK(length == 0, "%lld bytes logged when silent", static_cast<long long>(length));
  if (length > 0) {
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, log_fd, 0);
    FUZZ_CHECK(mapped != MAP_FAILED);
    std::string_view text(static_cast<const char*>(mapped), static_cast<std::size_t>(length));
    FUZZ_CHECK(text.back() == '\n');
    long headers = 0;
    while (!text.empty()) {
      std::size_t feed = text.find('\n');
      std::string_view line = text.substr(0, feed);
      headers += line.substr(0, 12) == "###### turn ";
      check_line(line, players);
      text.remove_prefix(feed + 1);
    }
    FUZZ_CHECK(headers == (turns + players - 1) / players);
    ::munmap(mapped, static_cast<std::size_t>(length));
  }

  game.board = {};
  FUZZ_CHECK(game.values().live() == 0, "%llu Values leaked",
             static_cast<unsigned long long>(game.values().live()));
  return 0;
}
