/*
 * Builds Failure values and turns them into text. The factories go through of_kind, so fields a
 * kind does not use keep their defaults. Both printed forms go through render, which is handed the
 * function that writes a text argument. current_failure works the other way round, turning the
 * exception being handled into a Failure for a guard that catches everything.
 */
#include "common/failure.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace slotduel {
namespace {

Failure of_kind(FailureKind kind, std::string text = {}) {
  Failure f;
  f.kind = kind;
  f.text = std::move(text);
  return f;
}

}  // namespace

Failure native_error() { return of_kind(FailureKind::native_error); }
Failure app_limit_exceeded() { return of_kind(FailureKind::app_limit_exceeded); }
Failure failure(std::string text) { return of_kind(FailureKind::failure, std::move(text)); }
// The text is set here because render treats this kind like a plain failure: it prints as
// Failure("input timed out").
Failure input_timed_out() { return of_kind(FailureKind::input_timed_out, "input timed out"); }
Failure invalid_argument(std::string text) {
  return of_kind(FailureKind::invalid_argument, std::move(text));
}
Failure end_of_file() { return of_kind(FailureKind::end_of_file); }
Failure sys_error(std::string text) { return of_kind(FailureKind::sys_error, std::move(text)); }
Failure sys_blocked_io() { return of_kind(FailureKind::sys_blocked_io); }
Failure unix_error(int code, std::string call, std::string call_argument) {
  Failure f = of_kind(FailureKind::unix_error);
  f.code = code;
  f.call = std::move(call);
  f.call_argument = std::move(call_argument);
  return f;
}
Failure assert_failure(std::string file, int line, int column) {
  Failure f = of_kind(FailureKind::assert_failure, std::move(file));
  f.line = line;
  f.column = column;
  return f;
}
Failure out_of_memory() { return of_kind(FailureKind::out_of_memory); }
Failure stack_overflow() { return of_kind(FailureKind::stack_overflow); }

namespace {

const char* kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::native_error: return "Native.Error";
    case FailureKind::app_limit_exceeded: return "Native.AppLimitExceeded";
    case FailureKind::failure:
    case FailureKind::input_timed_out: return "Failure";
    case FailureKind::invalid_argument: return "Invalid_argument";
    case FailureKind::end_of_file: return "End_of_file";
    case FailureKind::sys_error: return "Sys_error";
    case FailureKind::sys_blocked_io: return "Sys_blocked_io";
    case FailureKind::unix_error: return "Unix.Unix_error";
    case FailureKind::assert_failure: return "Assert_failure";
    case FailureKind::out_of_memory: return "Out_of_memory";
    case FailureKind::stack_overflow: return "Stack_overflow";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  // Bytes are taken as unsigned: a negative value from a signed char would spoil the digit
  // arithmetic below.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      default:
        if (c >= 32 && c <= 126) {
          out += static_cast<char>(c);
        } else {
          // Other bytes become a backslash and three decimal digits, zero-padded: byte 27 gives 0,
          // 2, 7 and so \027, byte 233 gives \233.
          out += '\\';
          out += static_cast<char>('0' + c / 100);
          out += static_cast<char>('0' + c / 10 % 10);
          out += static_cast<char>('0' + c % 10);
        }
    }
  }
  out += '"';
}

void append_plain(std::string& out, std::string_view text) {
  out += '"';
  out += text;
  out += '"';
}

// Both printed forms share their shape; they differ only in how a text
// argument is written.
std::string render(const Failure& f, void (*append_text)(std::string&, std::string_view)) {
  // The name comes first, then any arguments in parentheses: code 2, call "open" and argument "a"
  // give Unix.Unix_error(2, "open", "a").
  std::string out = kind_name(f.kind);
  switch (f.kind) {
    case FailureKind::failure:
    case FailureKind::input_timed_out:
    case FailureKind::invalid_argument:
    case FailureKind::sys_error:
      out += '(';
      append_text(out, f.text);
      out += ')';
      break;
    case FailureKind::unix_error:
      out += '(';
      // A negative code, meaning an error outside the name list, prints as an underscore.
      out += f.code >= 0 ? std::to_string(f.code) : std::string("_");
      out += ", ";
      append_text(out, f.call);
      out += ", ";
      append_text(out, f.call_argument);
      out += ')';
      break;
    case FailureKind::assert_failure:
      out += '(';
      append_text(out, f.text);
      out += ", " + std::to_string(f.line) + ", " + std::to_string(f.column) + ")";
      break;
    // The remaining kinds carry no arguments and print as their name alone.
    default:
      break;
  }
  return out;
}

}  // namespace

std::string failure_text(const Failure& f) {
  // These two must be caught before render, which would print the underscored names from
  // kind_name.
  if (f.kind == FailureKind::out_of_memory) return "Out of memory";
  if (f.kind == FailureKind::stack_overflow) return "Stack overflow";
  return render(f, append_escaped);
}

std::string toplevel_form(const Failure& f) {
  std::string form = render(f, append_plain);
  // The limit counts bytes of the whole form, name included, so a long text loses its closing
  // quote and parenthesis.
  if (form.size() > 255) form.resize(255);
  return form;
}

Failure current_failure() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. With
    // none being handled, this ends in std::terminate; a type without a clause leaves the
    // function.
    throw;
  } catch (const Failure& f) {
    return f;
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    // Standard containers and strings throw this when asked to grow past their maximum size, so it
    // counts as running out of memory.
    return out_of_memory();
  }
}

}  // namespace slotduel
