// Why the store refused a request, in kinds the HTTP layer maps to statuses
// (invalid 400, forbidden 403, not_found 404, conflict and frozen 409). The
// message is what the person asking can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace slotladder {

class StoreFailure : public std::runtime_error {
 public:
  enum class Kind { invalid, forbidden, not_found, conflict, frozen };
  StoreFailure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace slotladder
