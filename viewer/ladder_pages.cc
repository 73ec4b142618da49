/*
 * Builds a ladder page by joining three pieces: the fixed text before its data block, the escaped
 * data and the fixed text after it. A constant table maps page names to their fixed text, and both
 * public functions go through the same lookup, so they accept the same names.
 */
#include "viewer/ladder_pages.h"

#include <stdexcept>

#include "ladder_admin_parts.h"
#include "ladder_bot_parts.h"
#include "ladder_finals_parts.h"
#include "ladder_games_parts.h"
#include "ladder_leaderboard_parts.h"
#include "ladder_submit_parts.h"
#include "viewer/replay_page.h"

namespace slotduel {

namespace {

struct NamedPage {
  std::string_view name;
  LadderPageParts parts;
};

constexpr NamedPage kPages[] = {
    {"leaderboard", {ladder_leaderboard::before_data, ladder_leaderboard::after_data}},
    {"games", {ladder_games::before_data, ladder_games::after_data}},
    {"submit", {ladder_submit::before_data, ladder_submit::after_data}},
    {"finals", {ladder_finals::before_data, ladder_finals::after_data}},
    {"bot", {ladder_bot::before_data, ladder_bot::after_data}},
    {"admin", {ladder_admin::before_data, ladder_admin::after_data}},
};

}  // namespace

// The match is exact and case-sensitive: "Games" gives nullopt. The result holds views, so no page
// text is copied.
std::optional<LadderPageParts> ladder_page_parts(std::string_view name) {
  for (const auto& page : kPages)
    if (page.name == name) return page.parts;
  return std::nullopt;
}

std::string ladder_page(std::string_view name, std::string_view data) {
  auto parts = ladder_page_parts(name);
  if (!parts) throw std::invalid_argument("the ladder has no page named " + std::string(name));
  // Escaping comes before the reserve because it can lengthen the data: one '<' grows from one
  // byte to six.
  std::string escaped = escape_for_data_block(data);
  std::string page;
  page.reserve(parts->before_data.size() + escaped.size() + parts->after_data.size());
  page += parts->before_data;
  page += escaped;
  page += parts->after_data;
  return page;
}

}  // namespace slotduel
