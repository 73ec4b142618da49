// Runs a Windows program with a command line of our choosing, word 0
// included. Wine always hands a program its full path as word 0; the tests
// compare the program's output byte for byte, and it prints word 0.
//
// Usage: launch PROGRAM WORD0 WORDS...; ends with the program's exit status.
#include <windows.h>

#include <string>

// The words must reach us as they were given.
extern "C" {
int _dowildcard = 0;
}

namespace {

// One word quoted so that the C runtime's parser gives it back unchanged:
// backslashes are literal except before a double quote.
std::string quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  std::string line = quoted(argv[2]);
  for (int i = 3; i < argc; ++i) line.append(" ").append(quoted(argv[i]));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 126;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
