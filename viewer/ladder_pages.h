// The ladder's pages, served by `slotladder serve`: each one self-contained
// (style and script inlined at build time, nothing fetched but the ladder's
// own JSON API), with a small JSON data block the server fills in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slotduel {

// A page as built: the text before and after its data block.
struct LadderPageParts {
  std::string_view before_data;
  std::string_view after_data;
};

// The page named `name` (leaderboard, games, submit, finals, bot, admin), or
// nothing for another name.
std::optional<LadderPageParts> ladder_page_parts(std::string_view name);

// The page named `name` with `data`, one JSON object, in its data block
// (escaped as escape_for_data_block does). Throws std::invalid_argument for a
// name that is no page.
std::string ladder_page(std::string_view name, std::string_view data);

}  // namespace slotduel
