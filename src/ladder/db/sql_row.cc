// A row's columns travel as text: numbers are read back from it exactly
// (doubles are written in their shortest round-trip form by both backends).
#include <charconv>

#include "ladder/db/database.h"

namespace slotladder {

namespace {

const std::string& present(const std::optional<std::string>& column, std::size_t i) {
  if (!column) throw DatabaseFailure(DatabaseFailure::Kind::other, "column " + std::to_string(i) + " is NULL");
  return *column;
}

template <class T>
T parse_number(const std::string& text, std::size_t i) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw DatabaseFailure(DatabaseFailure::Kind::other,
                          "column " + std::to_string(i) + " is not a number: " + text.substr(0, 40));
  return value;
}

}  // namespace

std::string SqlRow::text(std::size_t i) const { return present(columns.at(i), i); }

std::int64_t SqlRow::integer(std::size_t i) const { return parse_number<std::int64_t>(present(columns.at(i), i), i); }

double SqlRow::real(std::size_t i) const { return parse_number<double>(present(columns.at(i), i), i); }

}  // namespace slotladder
