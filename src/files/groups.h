// The LC groups of a user: a user list file may name millions of them, so
// each is held in 6 bytes, and the distinct ones in a hash set for lookups.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

/// A group, or a text to compare with one, as one number: its 1 to 6 bytes
/// with a-z upper-cased, zero above them. A group holds no NUL (it is a
/// word, and a NUL ends a word), so the number also gives its length.
inline uint64_t group_key(std::string_view text) {
  if (text.empty() || text.size() > 6) return 0;
  uint64_t x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 'a' + 'A') : text[i];
    x |= uint64_t(static_cast<unsigned char>(c)) << (8 * i);
  }
  return x;
}

/// The group_key of "7PLUS": a user who chose it gets the bulletins with a D mark.
inline const uint64_t kSevenPlusKey = group_key("7PLUS");

/// The LC groups in the user list file's order, repeats kept.
class GroupList {
 public:
  static constexpr size_t kWidth = 6;  ///< bytes a group takes, NUL after a shorter one
  using Group = std::array<char, kWidth>;

  /// Walks the groups as texts.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    explicit iterator(const Group* p) : p_(p) {}
    std::string_view operator*() const { return text(*p_); }
    iterator& operator++() {
      ++p_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return p_ == other.p_; }

   private:
    const Group* p_ = nullptr;
  };

  /// Room for `n` groups at least.
  void reserve(size_t n) { groups_.reserve(n); }
  /// Adds the first 6 characters of a word (which holds no NUL) with a-z
  /// upper-cased, as an LC group is kept; an empty word adds nothing.
  void add(std::string_view word) {
    if (!word.empty()) add_key(group_key(word.substr(0, kWidth)));
  }
  /// Adds the group of a group_key that is not 0.
  void add_key(uint64_t key) {
    Group g{};
    for (size_t i = 0; i < kWidth; ++i) g[i] = char((key >> (8 * i)) & 0xFF);
    groups_.push_back(g);
  }
  size_t size() const { return groups_.size(); }
  bool empty() const { return groups_.empty(); }
  iterator begin() const { return iterator(groups_.data()); }
  iterator end() const { return iterator(groups_.data() + groups_.size()); }
  bool operator==(const GroupList& other) const { return groups_ == other.groups_; }
  /// The group_key of group i.
  uint64_t key(size_t i) const { return group_key(text(groups_[i])); }

 private:
  static std::string_view text(const Group& g) { return {g.data(), strnlen(g.data(), kWidth)}; }

  std::vector<Group> groups_;
};

/// The distinct groups of a GroupList, for looking a text up at once
/// whatever the number of groups; it takes room for the distinct ones only,
/// so that thousands of repeats of a few cost nothing.
class GroupSet {
 public:
  explicit GroupSet(const GroupList& groups) {
    for (size_t i = 0; i < groups.size(); ++i) keys_.insert(groups.key(i));
  }
  /// True when a group has this group_key.
  bool contains(uint64_t key) const { return keys_.count(key) != 0; }

 private:
  std::unordered_set<uint64_t> keys_;
};
