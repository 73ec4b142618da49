// Golden transcripts of the program at the console: each file under
// fixtures/console/ is one run, with the command-line words after word 0, the
// bytes of standard input, and the exact standard output, standard error and
// exit status expected. The program runs with word 0 "slotduel".
//
// File format: "#" lines at the top are comments. Then sections, each opened
// by a header line "[name]" or "[name flag...]"; a section's content is every
// line up to the next header, each with its line end. Names: args (one word a
// line; an empty line is an empty word), stdin (optional, empty if absent),
// stdout, stderr, status. Flags: "escaped" decodes \r \t \n \\ \xHH inside
// the content; "noeol" drops the content's final line end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "frontend/run_program.h"

namespace slotduel::testing {
namespace {

const std::filesystem::path transcript_dir = std::filesystem::path(SLOTDUEL_FIXTURES_DIR) / "console";

struct Transcript {
  std::vector<std::string> args;
  std::string stdin_bytes;
  std::string stdout_bytes;
  std::string stderr_bytes;
  int status = -1;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string& text, std::string& error) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    char c = i + 1 < text.size() ? text[++i] : '\0';
    switch (c) {
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int lo = hi >= 0 ? hex_digit(text[i + 2]) : -1;
        if (lo < 0) {
          error = "bad \\x escape";
          return out;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: error = std::string("unknown escape \\") + c; return out;
    }
  }
  return out;
}

// Reads one transcript file; on a malformed file `error` says why.
Transcript read_transcript(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();

  struct Section {
    std::string content;
    bool escaped = false, noeol = false;
  };
  std::map<std::string, Section> sections;
  Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) {
      error = "the file must end with a line end";
      return {};
    }
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::istringstream words(line.substr(1, line.size() - 2));
      std::string name, flag;
      words >> name;
      if (sections.count(name)) {
        error = "section [" + name + "] twice";
        return {};
      }
      current = &sections[name];
      while (words >> flag) {
        if (flag == "escaped") current->escaped = true;
        else if (flag == "noeol") current->noeol = true;
        else {
          error = "unknown flag " + flag;
          return {};
        }
      }
      continue;
    }
    if (!current) {
      if (line.empty() || line[0] == '#') continue;
      error = "text before the first section: " + line;
      return {};
    }
    current->content += line + "\n";
  }

  for (auto& [name, s] : sections) {
    if (s.noeol && !s.content.empty()) s.content.pop_back();
    if (s.escaped) s.content = unescape(s.content, error);
    if (!error.empty()) return {};
  }
  for (const char* required : {"args", "stdout", "stderr", "status"}) {
    if (!sections.count(required)) {
      error = std::string("missing section [") + required + "]";
      return {};
    }
  }
  for (const auto& [name, s] : sections) {
    if (name != "args" && name != "stdin" && name != "stdout" && name != "stderr" && name != "status") {
      error = "unknown section [" + name + "]";
      return {};
    }
  }

  Transcript t;
  std::istringstream args(sections["args"].content);
  for (std::string word; std::getline(args, word);) t.args.push_back(word);
  t.stdin_bytes = sections["stdin"].content;
  t.stdout_bytes = sections["stdout"].content;
  t.stderr_bytes = sections["stderr"].content;
  t.status = std::atoi(sections["status"].content.c_str());
  return t;
}

// One line made visible: bytes outside the printable range as \xHH, a
// missing final line end marked.
std::string visible(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      continue;
    } else {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  if (line.empty() || line.back() != '\n') out += "  (no line end)";
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    std::size_t next = eol == std::string::npos ? text.size() : eol + 1;
    lines.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return lines;
}

// A line diff ("-" expected only, "+" actual only), with three lines of
// context around each change.
std::string line_diff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = split_lines(expected), b = split_lines(actual);
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<std::pair<char, std::string>> script;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      script.emplace_back(' ', a[i++]);
      ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      script.emplace_back('-', a[i++]);
    } else {
      script.emplace_back('+', b[j++]);
    }
  }
  std::string out = "(- expected, + actual)\n";
  bool skipped = false;
  for (std::size_t k = 0; k < script.size(); ++k) {
    bool near = false;
    for (std::size_t d = (k >= 3 ? k - 3 : 0); d < std::min(script.size(), k + 4); ++d)
      near = near || script[d].first != ' ';
    if (!near) {
      skipped = true;
      continue;
    }
    if (skipped) out += "  ...\n";
    skipped = false;
    out += std::string(1, script[k].first) + " " + visible(script[k].second) + "\n";
  }
  return out;
}

std::vector<std::string> transcript_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(transcript_dir, ec))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ConsoleTranscript : public ::testing::TestWithParam<std::string> {};

TEST_P(ConsoleTranscript, MatchesTheProgram) {
  const std::filesystem::path file = transcript_dir / (GetParam() + ".txt");
  std::string error;
  const Transcript t = read_transcript(file, error);
  ASSERT_TRUE(error.empty()) << file << ": " << error;

  const ProgramRun run = run_program(t.args, t.stdin_bytes);
  ASSERT_FALSE(run.hung) << "the program did not end; standard error so far:\n" << run.err;
  EXPECT_TRUE(run.out == t.stdout_bytes) << "standard output differs from " << file << ":\n"
                                         << line_diff(t.stdout_bytes, run.out);
  EXPECT_TRUE(run.err == t.stderr_bytes) << "standard error differs from " << file << ":\n"
                                         << line_diff(t.stderr_bytes, run.err);
  EXPECT_EQ(run.status, t.status) << file;
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleTranscript, ::testing::ValuesIn(transcript_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A transcript directory that went missing must not pass as "no cases".
TEST(ConsoleTranscripts, AreFound) { EXPECT_FALSE(transcript_names().empty()) << transcript_dir; }

}  // namespace
}  // namespace slotduel::testing
