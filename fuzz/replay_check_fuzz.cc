// The replay check fed any text as a replay (someone sends a replay to look
// at): it must end, without a crash or a sanitizer report, in a verdict that
// says where the first difference is, whatever the nesting or the numbers.
#include <sstream>
#include <string>

#include "arena/replay/replay_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto check = slotarena::check_replay(in);
  FUZZ_CHECK(!check.text.empty());
  FUZZ_CHECK(check.moves >= 0);
  if (check.good) FUZZ_CHECK(check.text.rfind("good: ", 0) == 0, "%s", check.text.c_str());
  return 0;
}
