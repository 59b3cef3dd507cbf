// The LC groups of a user: a user list file may name millions of them, so
// each is held in 6 bytes, back to back, and looked up through a table of
// which group lies where.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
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

/// The length of the group of a group_key.
inline size_t group_length(uint64_t key) { return (size_t(std::bit_width(key)) + 7) / 8; }

class GroupList {
 public:
  static constexpr size_t kWidth = 6;  ///< bytes a group takes, NUL after a shorter one

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    explicit iterator(const char* p) : p_(p) {}
    std::string_view operator*() const { return {p_, group_length(GroupList::key_at(p_))}; }
    iterator& operator++() {
      p_ += kWidth;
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

  GroupList() = default;
  GroupList(GroupList&& other) noexcept { swap(other); }
  GroupList& operator=(GroupList&& other) noexcept {
    GroupList moved(std::move(other));
    swap(moved);
    return *this;
  }
  GroupList(const GroupList&) = delete;
  GroupList& operator=(const GroupList&) = delete;
  ~GroupList() { release(); }

  /// Adds the first 6 characters of a word (which holds no NUL) with a-z
  /// upper-cased, as an LC group is kept; an empty word adds nothing.
  void add(std::string_view word) {
    if (!word.empty()) add_key(group_key(word.substr(0, kWidth)));
  }
  /// Adds the group of a group_key that is not 0.
  void add_key(uint64_t key) {
    if (count_ == capacity_) grow();
    for (size_t i = 0; i < kWidth; ++i) bytes_[count_ * kWidth + i] = char((key >> (8 * i)) & 0xFF);
    ++count_;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() const { return iterator(bytes_); }
  iterator end() const { return iterator(bytes_ + count_ * kWidth); }
  bool operator==(const GroupList& other) const {
    return count_ == other.count_ && (count_ == 0 || std::memcmp(bytes_, other.bytes_, count_ * kWidth) == 0);
  }
  /// The group_key of group i.
  uint64_t key(size_t i) const { return key_at(bytes_ + i * kWidth); }

 private:
  static uint64_t key_at(const char* p) { return group_key({p, strnlen(p, kWidth)}); }
  // A few groups live in the heap. Beyond that they get whole pages of their
  // own: growing remaps them without a copy, and leaves no freed block behind.
  void grow() {
    size_t want = held_ == 0 ? kFirst : held_ * 2;
    void* grown;
    if (want <= kFirst) {
      grown = std::malloc(want);
      if (grown == nullptr) throw std::bad_alloc();
    } else if (held_ <= kFirst) {
      grown = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown == MAP_FAILED) throw std::bad_alloc();
      std::memcpy(grown, bytes_, held_);
      std::free(bytes_);
    } else {
      grown = mremap(bytes_, held_, want, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) throw std::bad_alloc();
    }
    bytes_ = static_cast<char*>(grown);
    held_ = want;
    capacity_ = want / kWidth;
  }
  void release() {
    if (held_ > kFirst)
      munmap(bytes_, held_);
    else
      std::free(bytes_);
  }
  void swap(GroupList& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    std::swap(held_, other.held_);
  }

  char* bytes_ = nullptr;
  size_t count_ = 0, capacity_ = 0;
  size_t held_ = 0;  // bytes allocated for them
  static constexpr size_t kFirst = 16384;
};

/// The distinct groups of a GroupList for looking a text up at once,
/// whatever the number of groups. The table holds which group of the list
/// lies in a slot, not the group: 3 bytes a slot while the list has fewer
/// than 2^24 groups, 4 beyond.
class GroupSet {
 public:
  /// Keeps a view of `groups`, which must outlive the set unchanged.
  explicit GroupSet(const GroupList& groups)
      : groups_(groups), width_(groups.size() < (size_t(1) << 24) - 1 ? 3 : 4) {
    if (groups.size() >= UINT32_MAX) throw std::bad_alloc();  // a group's number must fit a slot
    mask_ = uint32_t((uint64_t(1) << (8 * width_)) - 1);
    // Room for the groups at once, up to a size that stays small when most repeat.
    resize(std::min<size_t>(groups.size(), size_t(1) << 17) * 10 / 9 + 16);
    for (size_t i = 0; i < groups.size(); ++i) insert(uint32_t(i));
  }
  /// True when a group has this group_key.
  bool contains(uint64_t key) const {
    if (key == 0) return false;
    for (size_t i = slot(key);; i = next(i)) {
      uint32_t v = at(i);
      if (v == 0) return false;
      if (groups_.key(v - 1) == key) return true;
    }
  }

 private:
  size_t slot(uint64_t key) const {
    // Fibonacci hashing: 2^64 divided by the golden ratio spreads keys that
    // differ in any byte over the high bits; those 32 bits then scale to the
    // room without a division.
    uint64_t h = (key * 0x9E3779B97F4A7C15ull) >> 32;
    return size_t((h * room_) >> 32);
  }
  size_t next(size_t i) const { return i + 1 == room_ ? 0 : i + 1; }
  // Slots are read and written as four bytes; the table has room for the last one's.
  uint32_t at(size_t i) const {
    uint32_t v;
    std::memcpy(&v, slots_.data() + i * width_, 4);
    return v & mask_;
  }
  void set(size_t i, uint32_t v) {
    unsigned char* p = slots_.data() + i * width_;
    uint32_t old;
    std::memcpy(&old, p, 4);
    v |= old & ~mask_;
    std::memcpy(p, &v, 4);
  }
  void insert(uint32_t group) {
    uint64_t key = groups_.key(group);
    size_t i = slot(key);
    for (uint32_t v; (v = at(i)) != 0; i = next(i))
      if (groups_.key(v - 1) == key) return;
    set(i, group + 1);
    if (++used_ * 10 > room_ * 9) resize(room_ * 2);  // at most 90% full
  }
  void resize(size_t room) {
    std::vector<unsigned char> old = std::move(slots_);
    size_t old_room = room_;
    slots_.assign(room * width_ + 1, 0);
    room_ = room;
    used_ = 0;
    for (size_t i = 0; i < old_room; ++i) {
      uint32_t v;
      std::memcpy(&v, old.data() + i * width_, 4);
      if ((v & mask_) != 0) insert((v & mask_) - 1);
    }
  }

  const GroupList& groups_;
  size_t width_;
  uint32_t mask_ = 0;
  std::vector<unsigned char> slots_;  // the number of the group in a slot, plus one; 0: free
  size_t room_ = 0;
  size_t used_ = 0;
};
