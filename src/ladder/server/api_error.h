// A request the API refuses: its HTTP status and a message a person can act
// on. Route handlers throw it; the server's one exception handler turns it
// (and a database failure) into the JSON error answer.
#pragma once

#include <stdexcept>
#include <string>

namespace slotladder {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

inline ApiError bad_request(const std::string& m) { return {400, m}; }
inline ApiError unauthorized(const std::string& m) { return {401, m}; }
inline ApiError forbidden(const std::string& m) { return {403, m}; }
inline ApiError not_found(const std::string& m) { return {404, m}; }
inline ApiError conflict(const std::string& m) { return {409, m}; }
inline ApiError too_large(const std::string& m) { return {413, m}; }

}  // namespace slotladder
