// Windows implementation of the platform interface: Win32 handles behind the
// C runtime's descriptors, player programs run by cmd.exe, and the expansion
// of @file and wildcard words that a Windows shell leaves to the program.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "channel/os.h"
#include "common/failure.h"

// MinGW's start-up code would otherwise expand wildcards in the arguments by
// its own rules before expand_words sees them.
extern "C" {
int _dowildcard = 0;
}

namespace slotduel::os {

const bool is_win32 = true;

namespace {

// Bytes pass the standard descriptors unchanged: a "\n" written stays "\n",
// and a "\r\n" read is the program's own to handle.
struct BinaryStandardStreams {
  BinaryStandardStreams() {
    for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
  }
} binary_standard_streams;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The C runtime's error number for a Win32 error, where there is one. Both
// ways a pipe reports a reader that has gone (ERROR_NO_DATA on Windows itself)
// are EPIPE, so a write to an exited player reads "Broken pipe" as elsewhere.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_OPERATION_ABORTED: return EINTR;
    default: return 0;
  }
}

// The position of an error number in the fixed list of error names that
// Unix.Unix_error prints; -1 when it is not there. Five names of the list
// have no number in the Windows C runtime: -1 keeps their places.
int error_code_position(int error) {
  static const int names[] = {
      E2BIG, EACCES, EAGAIN, EBADF, EBUSY, ECHILD, EDEADLK, EDOM, EEXIST, EFAULT, EFBIG, EINTR,
      EINVAL, EIO, EISDIR, EMFILE, EMLINK, ENAMETOOLONG, ENFILE, ENODEV, ENOENT, ENOEXEC, ENOLCK,
      ENOMEM, ENOSPC, ENOSYS, ENOTDIR, ENOTEMPTY, ENOTTY, ENXIO, EPERM, EPIPE, ERANGE, EROFS,
      ESPIPE, ESRCH, EXDEV, EWOULDBLOCK, EINPROGRESS, EALREADY, ENOTSOCK, EDESTADDRREQ, EMSGSIZE,
      EPROTOTYPE, ENOPROTOOPT, EPROTONOSUPPORT, -1 /* ESOCKTNOSUPPORT */, EOPNOTSUPP,
      -1 /* EPFNOSUPPORT */, EAFNOSUPPORT, EADDRINUSE, EADDRNOTAVAIL, ENETDOWN, ENETUNREACH,
      ENETRESET, ECONNABORTED, ECONNRESET, ENOBUFS, EISCONN, ENOTCONN, -1 /* ESHUTDOWN */,
      -1 /* ETOOMANYREFS */, ETIMEDOUT, ECONNREFUSED, -1 /* EHOSTDOWN */, EHOSTUNREACH, ELOOP,
      EOVERFLOW};
  if (error <= 0) return -1;
  for (int i = 0; i < static_cast<int>(sizeof names / sizeof names[0]); ++i)
    if (names[i] == error) return i;
  return -1;
}

// The C runtime's text where the error has a number there, so common errors
// read as on other systems; otherwise the system's own message.
std::string error_text(DWORD error) {
  if (int e = errno_of(error)) return std::strerror(e);
  char* message = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
  std::string text = n > 0 ? std::string(message, n) : "Unknown error " + std::to_string(error);
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

Failure io_failure(DWORD error) { return sys_error(error_text(error)); }

Failure system_call_failure(const char* call, DWORD error, std::string argument = {}) {
  return unix_error(error_code_position(errno_of(error)), call, std::move(argument));
}

// Anonymous pipes cannot be switched to non-blocking mode in a way that tells
// a full pipe from a closed one, so non-blocking reads are emulated: a pipe
// the caller switched is looked into before it is read.

// How many bytes wait in a pipe; -1 when its writer has gone (end of file).
long bytes_waiting(HANDLE pipe, const char* call) {
  DWORD available = 0;
  if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return static_cast<long>(available);
  DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE) return -1;
  if (call) throw system_call_failure(call, error);
  throw io_failure(error);
}

}  // namespace

std::size_t read_some(int fd, char* buffer, std::size_t size, bool switched) {
  HANDLE handle = handle_of(fd);
  if (switched && GetFileType(handle) == FILE_TYPE_PIPE && bytes_waiting(handle, nullptr) == 0)
    return would_block;
  DWORD n = 0;
  if (ReadFile(handle, buffer, static_cast<DWORD>(size), &n, nullptr)) return n;
  // A pipe whose writer has gone reports its end as an error.
  DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  throw io_failure(error);
}

std::size_t write_some(int fd, const char* data, std::size_t size, bool) {
  // Writes block even on a descriptor marked non-blocking: an anonymous pipe
  // cannot tell how much room it has.
  DWORD n = 0;
  if (WriteFile(handle_of(fd), data, static_cast<DWORD>(size), &n, nullptr)) return n;
  throw io_failure(GetLastError());
}

void set_nonblock(int fd) {
  if (handle_of(fd) == INVALID_HANDLE_VALUE) throw unix_error(error_code_position(EBADF), "set_nonblock");
}

bool wait_readable(int fd, double seconds) {
  HANDLE handle = handle_of(fd);
  double deadline = monotonic_seconds() + std::max(seconds, 0.0);
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      // Anonymous pipes cannot be waited on: look into the pipe now and then.
      for (;;) {
        if (bytes_waiting(handle, "select") != 0) return true;  // data, or end of file
        double left = deadline - monotonic_seconds();
        if (left <= 0) return false;
        Sleep(static_cast<DWORD>(std::min(left * 1000.0, 10.0)) + 1);
      }
    case FILE_TYPE_CHAR: {
      DWORD waited = WaitForSingleObject(handle, static_cast<DWORD>(std::max(seconds, 0.0) * 1000.0));
      if (waited == WAIT_FAILED) throw system_call_failure("select", GetLastError());
      return waited == WAIT_OBJECT_0;
    }
    case FILE_TYPE_UNKNOWN:
      if (GetLastError() != NO_ERROR) throw system_call_failure("select", GetLastError());
      return true;
    default:
      return true;  // files never keep a reader waiting
  }
}

double monotonic_seconds() {
  static const double ticks_per_second = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticks_per_second;
}

// Windows has no broken-pipe signal: a write to a closed pipe simply fails.
void take_over_broken_pipe() {}
BrokenPipeIgnored::BrokenPipeIgnored() {}
BrokenPipeIgnored::~BrokenPipeIgnored() {}
void ignore_broken_pipe_for_good() {}

void require_broken_pipe_signal() { throw invalid_argument("Sys.signal: unavailable signal"); }

ChildPipes start_command(const std::string& command, int error_fd) {
  // Both pipes are born uninheritable; only the child's two ends are then made
  // inheritable, and they are closed here as soon as the child has them, so
  // the program started next inherits neither them nor the referee's ends.
  HANDLE from_child_read, from_child_write, to_child_read, to_child_write;
  if (!CreatePipe(&from_child_read, &from_child_write, nullptr, 0))
    throw system_call_failure("pipe", GetLastError());
  if (!CreatePipe(&to_child_read, &to_child_write, nullptr, 0))
    throw system_call_failure("pipe", GetLastError());
  SetHandleInformation(to_child_read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(from_child_write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  // The child writes to the referee's standard error (or the descriptor it
  // was given), through an inheritable copy: the referee's own handle need
  // not be inheritable.
  HANDLE error_handle = error_fd == 2 ? GetStdHandle(STD_ERROR_HANDLE) : handle_of(error_fd);
  HANDLE error_copy = nullptr;
  if (error_handle != nullptr && error_handle != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), error_handle, GetCurrentProcess(), &error_copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS))
    error_handle = error_copy;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = to_child_read;
  startup.hStdOutput = from_child_write;
  startup.hStdError = error_handle;

  // /s with the whole text in quotes: cmd.exe takes off exactly those outer
  // quotes and runs the text as it is, quotes of its own included. /d skips
  // any AutoRun commands, which could write into the player's pipe.
  char shell[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("COMSPEC", shell, MAX_PATH);
  bool have_shell = length > 0 && length < MAX_PATH;
  std::string line = have_shell ? std::string(shell) : std::string("cmd.exe");
  line.insert(line.begin(), '"');
  line.append("\" /d /s /c \"").append(command).append("\"");
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(have_shell ? shell : nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  DWORD error = GetLastError();
  CloseHandle(to_child_read);
  CloseHandle(from_child_write);
  if (error_copy) CloseHandle(error_copy);
  if (!started) throw system_call_failure("create_process", error, command);
  // Never waited for: the handles are not needed.
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  int from_child = _open_osfhandle(reinterpret_cast<std::intptr_t>(from_child_read), _O_RDONLY | _O_BINARY);
  int to_child = _open_osfhandle(reinterpret_cast<std::intptr_t>(to_child_write), _O_BINARY);
  if (from_child == -1 || to_child == -1) throw unix_error(error_code_position(EMFILE), "pipe");
  return {from_child, to_child};
}

// Programs are started only through cmd.exe here: the sandboxes that start
// one directly exist on Linux alone.
ChildPipes start_program(const ProgramStart& program) {
  throw unix_error(error_code_position(ENOSYS), "create_process", program.argv.empty() ? std::string() : program.argv[0]);
}

void close_descriptor(int fd) { _close(fd); }

void write_unbuffered(int fd, std::string_view text) {
  HANDLE handle = handle_of(fd);
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}

void end_process(int status) { ExitProcess(static_cast<UINT>(status)); }

// Processes of the same user can reach into each other here; there is no
// per-process switch like Linux's.
void seal_process() {}

namespace {

// The @files being expanded, outermost first: a file that names itself,
// directly or through others, would otherwise recurse until the stack is gone.
using FileChain = std::vector<std::string>;
constexpr std::size_t max_file_nesting = 64;

// The @file that could not be opened ends the expansion.
struct Unopened {
  std::string name;
};

void expand_word(const std::string& word, std::vector<std::string>& out, FileChain& chain);

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The words of an @file: white space separates them and double quotes group.
// A quote only toggles grouping and is never part of a word; a backslash is an
// ordinary character, so directory names ending in one need no care. A pair of
// quotes alone gives the empty word.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) return words;
    std::string word;
    bool quoted = false;
    for (; i < text.size() && (quoted || !is_blank(text[i])); ++i) {
      if (text[i] == '"')
        quoted = !quoted;
      else
        word += text[i];
    }
    words.push_back(std::move(word));
  }
}

void expand_file(const std::string& name, std::vector<std::string>& out, FileChain& chain) {
  if (chain.size() == max_file_nesting || std::find(chain.begin(), chain.end(), name) != chain.end())
    throw stack_overflow();
  std::ifstream file(name, std::ios::binary);
  if (!file) throw Unopened{name};
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  chain.push_back(name);
  for (const std::string& word : split_words(text)) expand_word(word, out, chain);
  chain.pop_back();
}

// The names of the files that match, behind the pattern's directory part, in
// byte order (the order a directory lists its files in depends on the file
// system); the pattern itself when nothing matches.
void expand_pattern(const std::string& pattern, std::vector<std::string>& out) {
  std::string directory = pattern.substr(0, pattern.find_last_of("\\/:") + 1);
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(directory + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  if (names.empty()) {
    out.push_back(pattern);
    return;
  }
  std::sort(names.begin(), names.end());
  out.insert(out.end(), names.begin(), names.end());
}

void expand_word(const std::string& word, std::vector<std::string>& out, FileChain& chain) {
  if (!word.empty() && word[0] == '@')
    expand_file(word.substr(1), out, chain);
  else if (word.find_first_of("*?") != std::string::npos)
    expand_pattern(word, out);
  else
    out.push_back(word);
}

}  // namespace

// Word 0, the program's name as invoked, is kept as it is.
ExpandedWords expand_words(std::vector<std::string> words) {
  if (words.empty()) return {std::move(words), {}, true};
  std::vector<std::string> expanded{words[0]};
  FileChain chain;
  try {
    for (std::size_t i = 1; i < words.size(); ++i) expand_word(words[i], expanded, chain);
  } catch (const Unopened& unopened) {
    return {std::move(expanded), unopened.name, false};
  }
  return {std::move(expanded), {}, true};
}

}  // namespace slotduel::os
