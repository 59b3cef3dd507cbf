// Texts taken eight bytes at a time, as one 64-bit number (first byte lowest).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

/// The eight bytes at p.
inline uint64_t load_word(const void* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

/// The high bit of each byte of x that is zero. The lowest one is exact; a
/// byte above it may be flagged wrongly, so take only the lowest.
inline uint64_t zero_bytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

/// The index of the lowest flagged byte of a mask of high bits; 8 for none.
inline size_t first_flagged(uint64_t mask) { return size_t(std::countr_zero(mask)) / 8; }

/// The low `n` bytes of x, n from 0 to 7; the others zero.
inline uint64_t low_bytes(uint64_t x, size_t n) { return x & ((uint64_t(1) << (8 * n)) - 1); }

/// Eight bytes at once with a-z upper-cased; no other byte changes.
inline uint64_t upper_word(uint64_t x) {
  uint64_t low7 = x & ~kHighs;
  uint64_t from_a = low7 + (0x80 - 'a') * kOnes;      // high bit set where the byte is 'a' or more
  uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;  // ... where it is past 'z'
  return x ^ ((from_a & ~past_z & ~x & kHighs) >> 2);
}
