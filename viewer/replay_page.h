// The replay viewer page: one self-contained HTML file (style, script and the
// replay itself) that opens by double-click and asks for nothing over the
// network.
#pragma once

#include <string>
#include <string_view>

namespace slotduel {

// The page showing `replay_jsonl`, a replay's JSON lines as written, embedded
// in a data block through escape_for_data_block.
std::string replay_page(std::string_view replay_jsonl);

// The run report page showing `report_data`, one JSON object (see
// report_page_data), embedded the same way.
std::string report_page(std::string_view report_data);

// JSON lines made safe to stand between <script type="application/json"> and
// </script>: the text holds no '<' (so no "</script" and no "<!--" can end or
// bend the block), no '>', '&', U+2028 or U+2029, and nothing the HTML parser
// rewrites (NUL, CR). Each line still parses as the same JSON value as before,
// and a line that was not JSON stays not JSON.
std::string escape_for_data_block(std::string_view jsonl);

}  // namespace slotduel
