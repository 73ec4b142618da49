// The keys of the settings table.
#pragma once

namespace slotladder::store_keys {

inline constexpr const char* kFrozen = "frozen";                     // "1" while submissions are closed
inline constexpr const char* kFinalsVersions = "finals_versions";    // comma-separated version hashes
inline constexpr const char* kFinalsPairs = "finals_pairs";          // matches per pairing
inline constexpr const char* kRatedSinceRefit = "rated_since_refit";  // accepted rated results since the last refit

}  // namespace slotladder::store_keys
