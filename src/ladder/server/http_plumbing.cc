/*
 * Turns a route's result, or the exception it threw, into a JSON answer, and reads a request's
 * limits and encoding from its first lines. Each error body here passes through answer_json, and
 * answer_failure picks the status from the exception's type. The server's pre-routing handler
 * calls served_encoding, then compares declared_length with body_cap; its exception handler calls
 * answer_failure. Nothing here keeps state between calls.
 */
#include "ladder/server/http_plumbing.h"

#include <charconv>
#include <cstdio>

#include "ladder/db/database.h"
#include "ladder/server/api_error.h"
#include "ladder/store/store_failure.h"
#include "ladder/versions/upload_failure.h"

namespace slotladder {

void answer_json(httplib::Response& res, const Json& body, int status) {
  res.status = status;
  // Replace what the text cannot carry rather than throw on a stray byte that
  // a record or a player's stderr brought in.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void answer_error(httplib::Response& res, int status, std::string_view message) {
  answer_json(res, Json{{"error", std::string(message)}}, status);
}

namespace {

// A full disk under the data folder or the database: 507 Insufficient
// Storage, which names the cause (503 would say only "not now"), with the
// retry hint of 503, since the call will succeed once room is made. Nothing
// of the request was stored; workers keep their results and send them
// again, an author uploads again.
void answer_full(httplib::Response& res, int retry_after_seconds) {
  res.set_header("Retry-After", std::to_string(retry_after_seconds));
  answer_json(res,
              Json{{"error", "the ladder's storage is full: nothing of this request was stored; try again once its "
                             "operator has made room"},
                   {"retry_after", retry_after_seconds}},
              507);
}

}  // namespace

// Rethrows the stored exception so that the catch clauses can sort it by type. `failure` must hold
// one, since rethrowing a null pointer is undefined. The std::exception clause has to stay below
// the specific ones, or it would take those that derive from it.
void answer_failure(httplib::Response& res, std::exception_ptr failure, int retry_after_seconds) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    answer_error(res, e.status(), e.what());
  } catch (const StoreFailure& e) {
    int status = 400;
    switch (e.kind()) {
      case StoreFailure::Kind::invalid: status = 400; break;
      case StoreFailure::Kind::forbidden: status = 403; break;
      case StoreFailure::Kind::not_found: status = 404; break;
      case StoreFailure::Kind::conflict:
      case StoreFailure::Kind::frozen: status = 409; break;
    }
    answer_error(res, status, e.what());
  } catch (const UploadFailure& e) {
    // A full disk leaves before the status switch because its answer also needs Retry-After. That
    // answer's text is fixed, so the cause itself goes to stderr.
    if (e.kind() == UploadFailure::Kind::no_space) {
      std::fprintf(stderr, "slotladder: %s\n", e.what());
      answer_full(res, retry_after_seconds);
      return;
    }
    // Kinds that the switch does not name keep 400.
    int status = 400;
    switch (e.kind()) {
      // Too large in any measure: bytes sent, bytes unpacked, or files.
      case UploadFailure::Kind::too_large:
      case UploadFailure::Kind::unpacked_too_large:
      case UploadFailure::Kind::too_many_files: status = 413; break;
      case UploadFailure::Kind::storage: status = 500; break;
      default: break;
    }
    answer_error(res, status, e.what());
  } catch (const DatabaseFailure& e) {
    // Unlike the branches above, none of these sends e.what() to the client: the answers are fixed
    // texts.
    if (e.kind() == DatabaseFailure::Kind::unavailable) {
      res.set_header("Retry-After", std::to_string(retry_after_seconds));
      answer_json(res,
                  Json{{"error", "the ladder's database is unavailable for now; try again in a few seconds"},
                       {"retry_after", retry_after_seconds}},
                  503);
    } else if (e.kind() == DatabaseFailure::Kind::full) {
      std::fprintf(stderr, "slotladder: %s\n", e.what());
      answer_full(res, retry_after_seconds);
    } else if (e.kind() == DatabaseFailure::Kind::conflict) {
      answer_error(res, 409, "the request conflicts with what the ladder holds; read it again and retry");
    } else {
      answer_error(res, 500, "the ladder's database failed on this request; its operator finds why in the server's log");
    }
  } catch (const std::exception&) {
    answer_error(res, 500, "the server failed on this request; its operator finds why in the server's log");
  } catch (...) {
    answer_error(res, 500, "the server failed on this request; its operator finds why in the server's log");
  }
}

std::size_t body_cap(std::string_view method, std::string_view path, std::size_t max_json, std::size_t max_upload,
                     std::size_t max_result) {
  // With a cap of 0, a GET or DELETE that declares even one byte is refused with 413 before
  // routing, while "Content-Length: 0" passes because 0 is not above the cap.
  if (method != "POST" && method != "PUT" && method != "PATCH") return 0;
  // A multipart form adds its boundaries and part headers to the file.
  constexpr std::size_t kFormOverhead = 64 << 10;
  // Paths are compared whole, so a longer path under this one gets max_json. With max_upload at
  // 1,000,000 the cap is 1,065,536.
  if (path == "/api/versions") return max_upload + kFormOverhead;
  if (path == "/api/result") return max_result + kFormOverhead;
  return max_json;
}

std::optional<std::size_t> declared_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  auto text = req.get_header_value("Content-Length");
  std::size_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // "12a" stops short of the end, and an empty, signed or overflowing value sets ec. Each gives
  // nothing, so the per-route cap is not applied and the library's overall payload limit is what
  // remains.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string served_encoding(std::string_view accept_encoding) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  // Folds only `t`, so `word` must be given in lowercase.
  auto lower_equals = [](std::string_view t, std::string_view word) {
    if (t.size() != word.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
      if ((t[i] >= 'A' && t[i] <= 'Z' ? char(t[i] - 'A' + 'a') : t[i]) != word[i]) return false;
    return true;
  };
  // Walks the comma-separated items, and the first one named gzip decides. "br, gzip;q=0.5" skips
  // br, then returns "gzip"; a lone "*" matches nothing and gives "".
  while (!accept_encoding.empty()) {
    auto comma = accept_encoding.find(',');
    auto item = accept_encoding.substr(0, comma);
    // The item is cut off before it is tested, so `continue` moves on. Without the npos case,
    // comma + 1 would wrap to 0 and the last item would repeat forever.
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    auto semicolon = item.find(';');
    if (!lower_equals(trim(item.substr(0, semicolon)), "gzip")) continue;
    if (semicolon == std::string_view::npos) return "gzip";
    // Parameters: only q matters; q=0 (0.0, 0.000) refuses the coding.
    auto q = trim(item.substr(semicolon + 1));
    if (q.size() < 2 || (q[0] != 'q' && q[0] != 'Q') || q[1] != '=') return "gzip";
    q.remove_prefix(2);
    bool zero = !q.empty() && q[0] == '0';
    // Stays true only while each character is '0', with a '.' allowed just at index 1: "0.000" is
    // zero, "0.5" turns false at the '5'. An empty value is not zero, so it accepts.
    for (std::size_t i = 1; zero && i < q.size(); ++i) zero = q[i] == '0' || (i == 1 && q[i] == '.');
    return zero ? "" : "gzip";
  }
  return "";
}

}  // namespace slotladder
