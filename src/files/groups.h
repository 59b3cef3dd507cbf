// The LC groups of a user: a user list file may name millions of them, so
// they are held back to back, each as a length byte and its characters.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

/// Eight bytes at once with a-z upper-cased; no other byte changes.
inline uint64_t upper_word(uint64_t x) {
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  uint64_t low7 = x & ~highs;
  uint64_t from_a = low7 + (0x80 - 'a') * ones;      // high bit set where the byte is 'a' or more
  uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;  // ... where it is past 'z'
  return x ^ ((from_a & ~past_z & ~x & highs) >> 2);
}

class GroupList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    explicit iterator(const char* p) : p_(p) {}
    std::string_view operator*() const { return {p_ + 1, size_t(static_cast<unsigned char>(*p_))}; }
    iterator& operator++() {
      p_ += 1 + static_cast<unsigned char>(*p_);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return p_ == other.p_; }

   private:
    const char* p_ = nullptr;
  };

  /// Adds a group of 1 to 255 characters at the end.
  void add(std::string_view group) { append(group, false); }
  /// Adds the first 6 characters of a word with a-z upper-cased, as an LC
  /// group is kept.
  void add_upper(std::string_view word) { append(word.substr(0, 6), true); }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() const { return iterator(bytes_.data()); }
  iterator end() const { return iterator(bytes_.data() + bytes_.size()); }
  bool operator==(const GroupList& other) const { return bytes_ == other.bytes_; }

 private:
  void append(std::string_view group, bool upper) {
    char entry[256];
    entry[0] = char(group.size());
    for (size_t i = 0; i < group.size(); ++i) {
      char c = group[i];
      entry[1 + i] = upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    bytes_.append(entry, 1 + group.size());
    ++count_;
  }

  std::string bytes_;
  size_t count_ = 0;
};

/// The distinct groups of a GroupList for looking a route up at once,
/// whatever the number of groups: each group of up to 6 bytes, upper-cased,
/// packed into one number, in an open-addressed table.
class GroupSet {
 public:
  /// The packed form of a text of 1 to 6 bytes with a-z upper-cased; 0 for
  /// any other text, which can equal no group.
  static uint64_t key(std::string_view text) {
    if (text.empty() || text.size() > 6) return 0;
    uint64_t x = 0;
    std::memcpy(&x, text.data(), text.size());
    return uint64_t(text.size()) << 48 | upper_word(x);
  }


  explicit GroupSet(const GroupList& groups) {
    // Room for the groups at once, up to a size that stays small when most repeat.
    size_t room = 16;
    while (room < std::min<size_t>(groups.size(), size_t(1) << 17) * 5 / 4) room *= 2;
    resize(room);
    for (std::string_view g : groups) insert(key(g));
  }
  bool contains(uint64_t k) const {
    if (k == 0 || slots_.empty()) return false;
    for (size_t i = slot(k);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == k) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  size_t slot(uint64_t k) const { return size_t((k * 0x9E3779B97F4A7C15ull) >> shift_); }
  void insert(uint64_t k) {
    if (k == 0) return;
    size_t i = slot(k);
    for (; slots_[i] != 0; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i] == k) return;
    slots_[i] = k;
    if (++used_ * 5 > slots_.size() * 4) resize(slots_.size() * 2);  // at most 80% full
  }
  void resize(size_t room) {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(room, 0);
    shift_ = 64 - std::countr_zero(room);
    used_ = 0;
    for (uint64_t k : old)
      if (k != 0) insert(k);
  }

  std::vector<uint64_t> slots_;  // 0: free
  size_t used_ = 0;
  int shift_ = 64;
};
