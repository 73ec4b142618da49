/*
 * Translates between SQL rows and the store's records. The readers take fields by position, so
 * their indexes must stay in step with the column lists in the header: a column added or moved
 * there shifts what is read here. SQL NULL becomes an empty optional or a default on the way in,
 * and an empty optional becomes NULL on the way out.
 */
#include "ladder/store/store_rows.h"

#include <openssl/rand.h>

#include <algorithm>
#include <vector>

#include "ladder/db/database.h"

namespace slotladder::store_rows {

// Table "m" with "id, kind" gives "m.id, m.kind".
std::string columns_of(std::string_view table, std::string_view columns) {
  std::string out;
  for (std::size_t at = 0; at < columns.size();) {
    // With no comma left, find returns npos and min turns it into the end of the list; `at` then
    // lands one past the size and the loop stops.
    auto end = std::min(columns.find(',', at), columns.size());
    auto name = columns.substr(at, end - at);
    // Drops the spaces after a comma; the min keeps a blank name from being cut past its end.
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    out += (out.empty() ? "" : ", ") + std::string(table) + "." + std::string(name);
    at = end + 1;
  }
  return out;
}

std::optional<double> optional_real(const SqlRow& row, std::size_t i) {
  // NULL has to be tested before real() is asked for a number.
  if (!row[i]) return std::nullopt;
  return row.real(i);
}

SqlValue nullable(const std::optional<double>& value) {
  if (!value) return nullptr;
  return *value;
}

SqlValue nullable(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

Version version_from(const SqlRow& row) {
  Version v;
  v.sha = row.text(0);
  v.bot = row.text(1);
  v.author = row.text(2);
  v.cmd = row.text(3);
  v.file_name = row.text(4);
  v.kind = row.text(5);
  v.state = row.text(6);
  v.stderr_text = row[7].value_or("");
  v.created = row.real(8);
  // A NULL here leaves the Version's own default rating, deviation or volatility in place, as
  // these three fields are not optionals in the way rated_at is.
  if (row[9]) v.rating = row.real(9);
  if (row[10]) v.rd = row.real(10);
  if (row[11]) v.volatility = row.real(11);
  v.rated_at = optional_real(row, 12);
  v.games = row.integer(13);
  v.last_game = optional_real(row, 14);
  v.bt = optional_real(row, 15);
  v.bt_low = optional_real(row, 16);
  v.bt_high = optional_real(row, 17);
  v.waiting_since = optional_real(row, 18);
  v.activated = optional_real(row, 19);
  return v;
}

QueuedMatch match_from(const SqlRow& row) {
  QueuedMatch m;
  m.id = row.integer(0);
  m.kind = row.text(1);
  m.seat_a = row.text(2);
  m.seat_b = row.text(3);
  m.seed = row.integer(4);
  m.state = row.text(5);
  m.worker = row[6];
  m.lease_deadline = optional_real(row, 7);
  m.created = row.real(8);
  m.finished = optional_real(row, 9);
  m.attempts = row.integer(10);
  return m;
}

LadderGame game_from(const SqlRow& row) {
  LadderGame g;
  g.id = row.integer(0);
  g.match = row.integer(1);
  g.game_index = static_cast<int>(row.integer(2));
  g.seat0 = row.text(3);
  g.seat1 = row.text(4);
  g.status = static_cast<int>(row.integer(5));
  g.verdict = row.text(6);
  g.record = row.text(7);
  g.replay = row[8];
  g.played = row.real(9);
  // One failure is kept per game: failure0 when it is set, otherwise failure1, which may be NULL
  // too.
  g.failure = row[10] ? row[10] : row[11];
  return g;
}

VersionRating rating_of(const Version& version) {
  return {version.rating, version.rd, version.volatility, version.rated_at, version.games};
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // RAND_bytes reports success only by 1; going on after anything else would yield predictable
  // digits.
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
    throw std::runtime_error("the system's random source failed");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buffer) {
    // High half first: byte 0xaf becomes "af", so the text is twice `bytes` long.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace slotladder::store_rows
