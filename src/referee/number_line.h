// The syntax of kind and slot-number lines: one integer literal filling the
// whole line. An optional "-", then decimal digits, or 0x/0X, 0o/0O, 0b/0B
// followed by digits of that base; after the first digit "_" may appear
// anywhere and is ignored. Values must lie in the signed 64-bit range, in
// every base. Anything else fails with Failure "int_of_string".
#pragma once

#include <cstdint>
#include <string_view>

namespace slotduel {

std::int64_t number_line(std::string_view line);

}  // namespace slotduel
