#include "viewer/replay_page.h"

#include <cstddef>

#include "report_html_parts.h"
#include "viewer_page_parts.h"

namespace slotduel {

namespace {

// Why each replacement keeps a line's meaning. In valid JSON, '<', '>', '&',
// U+2028 and U+2029 stand only inside strings, where "\uXXXX" means the same
// character; outside a string both the character and the escape are errors.
// After an odd run of backslashes the character was an invalid escape already,
// so it becomes another invalid escape ("\x3c"), never a valid "\u003c".
// CR is white space outside strings and an error inside them, exactly like TAB,
// and the HTML parser would turn it into a line feed. NUL, which it would turn
// into U+FFFD, is an error anywhere, exactly like SOH.
struct Replacement {
  std::string_view from;
  std::string_view escaped;     // after an even run of backslashes
  std::string_view after_odd;   // after an odd one
};

constexpr Replacement kReplacements[] = {
    {"<", "\\u003c", "x3c"},
    {">", "\\u003e", "x3e"},
    {"&", "\\u0026", "x26"},
    {"\xE2\x80\xA8", "\\u2028", "x2028"},
    {"\xE2\x80\xA9", "\\u2029", "x2029"},
    {"\r", "\t", "\t"},
    {std::string_view("\0", 1), "\x01", "\x01"},
};

const Replacement* replacement_at(std::string_view text, std::size_t i) {
  // Almost every byte of a replay is none of these: skip the table for it.
  const char c = text[i];
  if (c != '<' && c != '>' && c != '&' && c != '\xE2' && c != '\r' && c != '\0') return nullptr;
  for (const Replacement& r : kReplacements) {
    if (text.substr(i, r.from.size()) == r.from) return &r;
  }
  return nullptr;
}

}  // namespace

std::string escape_for_data_block(std::string_view jsonl) {
  std::string out;
  out.reserve(jsonl.size() + jsonl.size() / 16);
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < jsonl.size();) {
    const Replacement* r = replacement_at(jsonl, i);
    if (r == nullptr) {
      backslashes = jsonl[i] == '\\' ? backslashes + 1 : 0;
      out += jsonl[i++];
      continue;
    }
    out += backslashes % 2 == 0 ? r->escaped : r->after_odd;
    backslashes = 0;
    i += r->from.size();
  }
  return out;
}

static std::string filled_page(std::string_view before, std::string_view data, std::string_view after) {
  std::string escaped = escape_for_data_block(data);
  std::string page;
  page.reserve(before.size() + escaped.size() + after.size());
  page += before;
  page += escaped;
  page += after;
  return page;
}

std::string replay_page(std::string_view replay_jsonl) {
  return filled_page(viewer_page::before_data, replay_jsonl, viewer_page::after_data);
}

std::string report_page(std::string_view report_data) {
  return filled_page(report_html::before_data, report_data, report_html::after_data);
}

}  // namespace slotduel
