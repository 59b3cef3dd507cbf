// Byte tricks: eight bytes of a text tested or changed at once, as one 64-bit
// number (first byte lowest), so that the scan's fields and the user list
// file's lines cost a few instructions per eight bytes instead of per byte.
// The number is the same on either byte order: the loads and the store below
// put the first byte lowest on a big-endian machine too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace swar {

/// 0x01 in every byte: multiplied by a byte value, that byte in all eight places.
constexpr uint64_t kOnes = 0x0101010101010101ull;
/// The high bit of every byte: where the tests below leave their flags.
constexpr uint64_t kHighs = 0x8080808080808080ull;

/// x with its bytes in the other order on a big-endian machine, as it is on a little-endian one.
inline uint64_t little_endian(uint64_t x) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(x);
  return x;
}

/// The eight bytes at p, first byte lowest; memcpy, since p need not be aligned.
inline uint64_t load_word(const void* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return little_endian(x);
}

/// The `n` bytes at p (n from 0 to 8), first byte lowest, zero above them.
inline uint64_t load_bytes(const void* p, size_t n) {
  unsigned char word[8] = {};
  std::memcpy(word, p, n);
  return load_word(word);
}

/// x as eight bytes at p, lowest first.
inline void store_word(void* p, uint64_t x) {
  x = little_endian(x);
  std::memcpy(p, &x, 8);
}

/// The high bit of each byte of x that is zero. The lowest one is exact; a
/// byte above it may be flagged wrongly (a borrow runs up from a zero byte),
/// so take only the lowest.
inline uint64_t zero_bytes(uint64_t x) { return (x - kOnes) & ~x & kHighs; }

/// The bytes of x equal to `byte`, flagged as zero_bytes flags them.
inline uint64_t bytes_equal(uint64_t x, unsigned char byte) { return zero_bytes(x ^ (byte * kOnes)); }

/// The index of the lowest flagged byte of a mask of high bits; 8 for none.
inline size_t first_flagged(uint64_t mask) { return size_t(std::countr_zero(mask)) / 8; }

/// The low `n` bytes of x, n from 0 to 7; the others zero.
inline uint64_t low_bytes(uint64_t x, size_t n) { return x & ((uint64_t(1) << (8 * n)) - 1); }

/// The bytes of x from `lo` to `hi` (both from 1 to 0x7F), each flagged
/// exactly in its high bit.
inline uint64_t bytes_between(uint64_t x, unsigned char lo, unsigned char hi) {
  // Adding to the low seven bits of each byte cannot carry into the next
  // byte; the high bit of the sum then says whether the byte reached the bound.
  uint64_t low7 = x & ~kHighs;
  uint64_t from_lo = low7 + (0x80 - lo) * kOnes;      // high bit set where the byte is lo or more
  uint64_t past_hi = low7 + (0x80 - hi - 1) * kOnes;  // ... where it is past hi
  return from_lo & ~past_hi & ~x & kHighs;            // ~x: bytes of 0x80 and more are never in range
}

/// Eight bytes at once with a-z upper-cased; no other byte changes.
inline uint64_t upper_word(uint64_t x) {
  return x ^ (bytes_between(x, 'a', 'z') >> 2);  // 0x80 >> 2 is 0x20, the case bit
}

}  // namespace swar
