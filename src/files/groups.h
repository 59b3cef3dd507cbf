// The LC groups of a user: a user list file may name millions of them, so
// they are held back to back, each as a length byte and its characters.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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
  void add(std::string_view group) {
    bytes_ += char(group.size());
    bytes_ += group;
    ++count_;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() const { return iterator(bytes_.data()); }
  iterator end() const { return iterator(bytes_.data() + bytes_.size()); }
  bool operator==(const GroupList& other) const { return bytes_ == other.bytes_; }

 private:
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
    uint64_t k = uint64_t(text.size()) << 48;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      k |= uint64_t(c) << (8 * i);
    }
    return k;
  }

  explicit GroupSet(const GroupList& groups) {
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
    if (k == 0 || contains(k)) return;
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t i = slot(k);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = k;
    ++used_;
  }
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
    shift_ = 64 - std::countr_zero(slots_.size());
    used_ = 0;
    for (uint64_t k : old)
      if (k != 0) insert(k);
  }

  std::vector<uint64_t> slots_;  // 0: free
  size_t used_ = 0;
  int shift_ = 64;
};
