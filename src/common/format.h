// printf-style formatting straight into an output stream.
//
// The stream type is anything with `output_string(stream, std::string_view)`
// and `flush(stream)` found by argument-dependent lookup. Conversions are %d
// (any integer) and %s (text, or any type that provides
// `put_arg(stream, const T&)`, such as a Value's printed form, which is then
// written piece by piece without being built as one text); %% is a percent sign.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace slotduel {

template <class Out, std::integral T>
void put_arg(Out& out, T number) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  (void)ec;
  output_string(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

template <class Out>
void put_arg(Out& out, std::string_view text) {
  output_string(out, text);
}

template <class Out>
void put_arg(Out& out, const std::string& text) {
  output_string(out, std::string_view(text));
}

template <class Out>
void put_arg(Out& out, const char* text) {
  output_string(out, std::string_view(text));
}

namespace format_detail {

// Writes the literal text up to the next conversion and returns where the
// conversion's argument goes, or npos at the end of the format.
template <class Out>
std::size_t write_literal(Out& out, std::string_view format, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < format.size()) {
    if (format[pos] == '%' && pos + 1 < format.size()) {
      if (format[pos + 1] == '%') {
        output_string(out, format.substr(start, pos + 1 - start));
        pos += 2;
        start = pos;
        continue;
      }
      output_string(out, format.substr(start, pos - start));
      pos += 2;  // %d or %s: both take the next argument
      return pos;
    }
    ++pos;
  }
  output_string(out, format.substr(start, pos - start));
  return std::string_view::npos;
}

template <class Out>
void format_rest(Out& out, std::string_view format, std::size_t pos) {
  write_literal(out, format, pos);
}

template <class Out, class First, class... Rest>
void format_rest(Out& out, std::string_view format, std::size_t pos, const First& first,
                 const Rest&... rest) {
  if (write_literal(out, format, pos) == std::string_view::npos) return;
  put_arg(out, first);
  format_rest(out, format, pos, rest...);
}

}  // namespace format_detail

// Formats into the stream's buffer without flushing.
template <class Out, class... Args>
void format_to(Out& out, std::string_view format, const Args&... args) {
  format_detail::format_rest(out, format, 0, args...);
}

}  // namespace slotduel
