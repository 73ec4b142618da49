// Random numbers that are the same on every platform: the standard fixes the
// output of std::mt19937_64 but not that of its distributions, so indices and
// derived seeds are computed here from the raw 64-bit output.
#pragma once

#include <cstdint>

namespace slotarena {

// floor(x · n / 2^64): an index below n from a uniform 64-bit word, by
// multiply-and-shift, without a 128-bit type.
inline std::uint64_t index_below(std::uint64_t x, std::uint64_t n) {
  std::uint64_t x_hi = x >> 32, x_lo = x & 0xffffffffu;
  std::uint64_t n_hi = n >> 32, n_lo = n & 0xffffffffu;
  std::uint64_t lo_lo = x_lo * n_lo;
  std::uint64_t hi_lo = x_hi * n_lo;
  std::uint64_t lo_hi = x_lo * n_hi;
  std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + lo_hi;
  return x_hi * n_hi + (hi_lo >> 32) + (cross >> 32);
}

// SplitMix64: a well-mixed 64-bit word from any input, for per-game seeds.
inline std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace slotarena
