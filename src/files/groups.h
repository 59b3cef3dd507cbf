// The LC groups of a user: a user list file may name millions of them, so
// they are held back to back, each as a length byte and its characters.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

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
