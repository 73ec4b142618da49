#include "ladder/rating/bt_refit.h"

namespace slotladder {

std::vector<BtRating> refit_bradley_terry(std::size_t versions, std::span<const BtMatch>, const BtConfig&) {
  return std::vector<BtRating>(versions);
}

}  // namespace slotladder
