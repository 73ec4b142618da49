// The number-line syntax of kind and slot lines, against a plain model of the
// literal grammar: optional "-", decimal digits or a 0x/0o/0b prefix (either
// case) and digits of that base, "_" anywhere after the first digit, the
// value in the signed 64-bit range.
#include <optional>

#include "common/failure.h"
#include "fuzz_support.h"
#include "referee/number_line.h"

namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::int64_t> model(std::string_view s) {
  std::size_t i = 0;
  bool negative = !s.empty() && s[0] == '-';
  if (negative) i = 1;
  int base = 10;
  if (s.size() - i >= 2 && s[i] == '0') {
    char c = s[i + 1];
    if (c == 'x' || c == 'X') base = 16;
    if (c == 'o' || c == 'O') base = 8;
    if (c == 'b' || c == 'B') base = 2;
    if (base != 10) i += 2;
  }
  if (i == s.size()) return std::nullopt;
  unsigned __int128 magnitude = 0;
  bool first = true;
  for (; i < s.size(); ++i) {
    if (s[i] == '_' && !first) continue;
    int d = digit(s[i]);
    if (d < 0 || d >= base) return std::nullopt;
    first = false;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (magnitude > (static_cast<unsigned __int128>(1) << 64)) magnitude = static_cast<unsigned __int128>(1) << 64;
  }
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  if (negative) {
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(-static_cast<__int128>(magnitude));
  }
  if (magnitude >= limit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> parse(std::string_view line) {
  try {
    return slotduel::number_line(line);
  } catch (const slotduel::Failure& f) {
    FUZZ_CHECK(f.kind == slotduel::FailureKind::failure && f.text == "int_of_string");
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::optional<std::int64_t> got = parse(line);
  std::optional<std::int64_t> want = model(line);
  FUZZ_CHECK(got == want, "line \"%.*s\": got %s%lld, want %s%lld", static_cast<int>(size), line.data(),
             got ? "" : "failure ", got ? static_cast<long long>(*got) : 0LL, want ? "" : "failure ",
             want ? static_cast<long long>(*want) : 0LL);
  // Whatever reads, reads back the same in plain decimal (the move text's form).
  if (got) FUZZ_CHECK(parse(std::to_string(*got)) == got);
  return 0;
}
