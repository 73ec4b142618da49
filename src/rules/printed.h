// Printed forms. A Value's form is never kept as text: only its length is
// cached (saturating), and the form is written out on demand in time
// proportional to what is written. A form can grow exponentially with nesting
// ("S(%s)(%s)" with the same argument twice), so output is capped: a form
// longer than printed_cap bytes is written as its first printed_cap bytes
// followed by "...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules/value.h"

namespace slotduel {

inline constexpr std::size_t printed_cap = 1048576;

// The length of v's full printed form, or UINT32_MAX when it is at least that
// long. Walks only Values not measured before; never recurses.
std::uint32_t printed_length(Value* v);

// Writes v's printed form through `emit`, in pieces of any size: a form
// longer than `cap` bytes as its first `cap` bytes followed by "...".
using EmitText = void (*)(void* context, std::string_view piece);
void write_printed(Value* v, EmitText emit, void* context, std::size_t cap = printed_cap);

// The capped printed form as one text (tests and small uses).
std::string printed(Value* v, std::size_t cap = printed_cap);

// A format argument that writes a Value's capped printed form.
struct Printed {
  Value* value;
};

template <class Out>
void put_arg(Out& out, Printed p) {
  write_printed(
      p.value,
      [](void* context, std::string_view piece) { output_string(*static_cast<Out*>(context), piece); },
      &out);
}

}  // namespace slotduel
