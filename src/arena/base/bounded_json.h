// JSON read from a file or another process, parsed with a bound on its
// nesting and read back with every number range-checked. Every reader of the
// arena's JSON goes through here: a line nested a hundred thousand levels
// deep would otherwise overflow the stack of whatever compares or prints it,
// and a number converted to a narrower type, or a float converted to an
// integer out of its range, is undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace slotarena {

using Json = nlohmann::ordered_json;

// Deeper than any record the arena writes (a results line is 4 levels deep).
inline constexpr int kJsonDepthLimit = 32;

struct ParsedJson {
  std::optional<Json> value;  // none when the text was refused
  std::string error;          // why: not JSON, or nested too deeply
};

// Parses `text` when it is JSON nested at most `depth_limit` arrays and
// objects deep. Never recurses on the text's nesting.
ParsedJson parse_bounded_json(std::string_view text, int depth_limit = kJsonDepthLimit);

// The same, throwing Json::parse_error when the text is refused.
Json parse_json_or_throw(std::string_view text, int depth_limit = kJsonDepthLimit);

// An exception's text without nlohmann's "[json.exception.KIND.ID] " tag.
std::string json_error_text(const Json::exception& e);

// An integer member of `j` within [low, high]; a float, a string or a number
// out of range throws Json::type_error or Json::out_of_range, as nlohmann's
// own getters do for a missing key.
template <class T>
T json_integer(const Json& j, const char* key, T low = std::numeric_limits<T>::min(),
               T high = std::numeric_limits<T>::max());

// The same for a value that is no member (an array's entry).
template <class T>
T json_integer_value(const Json& v, const std::string& what, T low = std::numeric_limits<T>::min(),
                     T high = std::numeric_limits<T>::max());

// A number member (integer or float) that is finite and within [low, high].
double json_number(const Json& j, const char* key, double low, double high);

// The member when present and not null.
template <class T>
std::optional<T> optional_integer(const Json& j, const char* key, T low = std::numeric_limits<T>::min(),
                                  T high = std::numeric_limits<T>::max()) {
  if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
  return json_integer<T>(j, key, low, high);
}
std::optional<double> optional_number(const Json& j, const char* key, double low, double high);

extern template int json_integer<int>(const Json&, const char*, int, int);
extern template std::int64_t json_integer<std::int64_t>(const Json&, const char*, std::int64_t, std::int64_t);
extern template std::uint32_t json_integer<std::uint32_t>(const Json&, const char*, std::uint32_t, std::uint32_t);
extern template std::uint64_t json_integer<std::uint64_t>(const Json&, const char*, std::uint64_t, std::uint64_t);
extern template int json_integer_value<int>(const Json&, const std::string&, int, int);
extern template std::int64_t json_integer_value<std::int64_t>(const Json&, const std::string&, std::int64_t,
                                                              std::int64_t);

}  // namespace slotarena
