// The pieces every route shares: JSON answers, the JSON error answer, the
// body caps read from the request line before its body, and the mapping of
// a thrown failure to its status.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "arena/base/bounded_json.h"

namespace slotladder {

using slotarena::Json;

// Writes `body` as the JSON answer with `status`.
void answer_json(httplib::Response& res, const Json& body, int status = 200);
// Writes {"error": message} with `status`.
void answer_error(httplib::Response& res, int status, std::string_view message);

// The answer for a failure thrown by a route: ApiError with its status; a
// DatabaseFailure that is `unavailable` gives 503 with Retry-After; anything
// else 500 with a message that says where to look.
void answer_failure(httplib::Response& res, std::exception_ptr failure, int retry_after_seconds);

// The body cap of a request by its method and path (the biggest allowed
// body). Requests without a body have 0.
std::size_t body_cap(std::string_view method, std::string_view path, std::size_t max_json, std::size_t max_upload,
                     std::size_t max_result);

// The request's declared Content-Length, when it declares one that is a
// number.
std::optional<std::size_t> declared_length(const httplib::Request& req);

// The Accept-Encoding the server acts on: "gzip" when the client's header
// accepts it (a q of 0 refuses it), otherwise nothing. The HTTP library
// answers "br" with Brotli at its slowest setting, which takes the best part
// of a second of CPU for a 300 KB leaderboard (seconds on a busy machine),
// so a browser's request would cost more than everything else the call
// does; gzip is a few milliseconds.
std::string served_encoding(std::string_view accept_encoding);

}  // namespace slotladder
