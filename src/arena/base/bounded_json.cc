/*
 * Bounds the nesting of JSON text with a flat scan before parsing it, then reads numbers out of
 * the parsed value with their ranges checked. Both parse functions run the scan first; they differ
 * in that one returns the reason for a refusal as text and the other throws it. The number readers
 * throw the library's own exception types, so one catch of Json::exception covers a missing key, a
 * wrong type and a bad range.
 */
#include "arena/base/bounded_json.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace slotarena {

namespace {

// How deep the arrays and objects of `text` nest, counting only brackets
// outside strings; stops counting past `limit`. For text that is JSON this is
// exact; other text the parser refuses anyway.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The byte after a backslash is skipped, so in "a\"[" the escaped quote does not end the
      // string and the bracket stays uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket must not take the depth below zero, or it would hide later opening
      // ones: "]][[" still counts 2.
      --depth;
    }
  }
  return deepest;
}

std::string range_text(long double low, long double high) {
  auto shown = [](long double v) {
    if (v == std::trunc(v) && std::fabs(v) < 1e19L)
      return v < 0 ? std::to_string(static_cast<long long>(v)) : std::to_string(static_cast<unsigned long long>(v));
    return std::to_string(static_cast<double>(v));
  };
  return shown(low) + " to " + shown(high);
}

[[noreturn]] void out_of_range(const Json& v, const std::string& what, const std::string& range) {
  throw Json::out_of_range::create(406, what + " is " + v.dump().substr(0, 40) + ", not a number from " + range, &v);
}

}  // namespace

std::string json_error_text(const Json::exception& e) {
  std::string text = e.what();
  // Cuts through the first "] ", so "[json.exception.type_error.302] X" becomes "X"; text without
  // the tag is returned whole.
  if (text.rfind("[json.exception.", 0) == 0) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

ParsedJson parse_bounded_json(std::string_view text, int depth_limit) {
  if (nesting_depth(text, depth_limit) > depth_limit)
    return {std::nullopt, "nested more than " + std::to_string(depth_limit) + " levels deep"};
  try {
    return {Json::parse(text), ""};
  } catch (const Json::exception& e) {  // a parse error, or a number beyond a double (out_of_range)
    return {std::nullopt, json_error_text(e)};
  }
}

Json parse_json_or_throw(std::string_view text, int depth_limit) {
  if (nesting_depth(text, depth_limit) > depth_limit)
    throw Json::parse_error::create(101, 0, "nested more than " + std::to_string(depth_limit) + " levels deep",
                                    nullptr);
  return Json::parse(text);
}

template <class T>
T json_integer_value(const Json& v, const std::string& what, T low, T high) {
  auto within = [&](auto n) {
    // These compare by value across signedness: -1 is below a uint64_t low of 0, where a plain <
    // would first turn it into 2^64-1.
    if (std::cmp_less(n, low) || std::cmp_greater(n, high))
      out_of_range(v, what, range_text(static_cast<long double>(low), static_cast<long double>(high)));
    return static_cast<T>(n);
  };
  // Unsigned must be tested first, because is_number_integer is true for unsigned values too, and
  // 2^64-1 read as int64_t would become -1.
  if (v.is_number_unsigned()) return within(v.get<std::uint64_t>());
  if (v.is_number_integer()) return within(v.get<std::int64_t>());
  throw Json::type_error::create(302, what + " must be an integer, not " + v.dump().substr(0, 40), &v);
}

template <class T>
T json_integer(const Json& j, const char* key, T low, T high) {
  return json_integer_value<T>(j.at(key), std::string("\"") + key + "\"", low, high);
}

double json_number(const Json& j, const char* key, double low, double high) {
  const Json& v = j.at(key);
  if (!v.is_number()) throw Json::type_error::create(302, std::string("\"") + key + "\" must be a number", &v);
  double n = v.get<double>();
  // NaN needs the isfinite test, since both comparisons are false for it.
  if (!std::isfinite(n) || n < low || n > high)
    out_of_range(v, std::string("\"") + key + "\"", range_text(low, high));
  return n;
}

std::optional<double> optional_number(const Json& j, const char* key, double low, double high) {
  // Null counts as absent, but a present value of the wrong type still throws.
  if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
  return json_number(j, key, low, high);
}

// The template bodies are visible only here, so another type needs a line here and its extern twin
// in the header.
template int json_integer<int>(const Json&, const char*, int, int);
template std::int64_t json_integer<std::int64_t>(const Json&, const char*, std::int64_t, std::int64_t);
template std::uint32_t json_integer<std::uint32_t>(const Json&, const char*, std::uint32_t, std::uint32_t);
template std::uint64_t json_integer<std::uint64_t>(const Json&, const char*, std::uint64_t, std::uint64_t);
template int json_integer_value<int>(const Json&, const std::string&, int, int);
template std::int64_t json_integer_value<std::int64_t>(const Json&, const std::string&, std::int64_t, std::int64_t);

}  // namespace slotarena
