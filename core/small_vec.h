// A growable array whose first N elements live inline: no allocation until
// it holds more than N. The engine's stacks of open groups and its sets of
// a display's bounds are nearly always small, and walked or built many
// times in one derive.
//
// Once past N, all elements move to the heap and stay there, so the
// elements are always contiguous. T is default-constructible and cheap to
// copy (a few words): the inline slots are made with the array, and those
// past size() are never read.
#pragma once

#include <cstddef>
#include <utility>

#include "core/vec.h"

namespace zarnel {

template <class T, size_t N>
class SmallVec {
  static_assert(N > 0);

 public:
  SmallVec() = default;
  SmallVec(const SmallVec& other) : heap_(other.heap_), inline_size_(other.inline_size_) {
    for (size_t i = 0; i < inline_size_; ++i) inline_[i] = other.inline_[i];
  }
  SmallVec(SmallVec&& other) noexcept
      : heap_(std::move(other.heap_)), inline_size_(other.inline_size_) {
    for (size_t i = 0; i < inline_size_; ++i) inline_[i] = std::move(other.inline_[i]);
    other.inline_size_ = 0;
  }
  SmallVec& operator=(const SmallVec& other) {
    if (this != &other) {
      heap_ = other.heap_;
      inline_size_ = other.inline_size_;
      for (size_t i = 0; i < inline_size_; ++i) inline_[i] = other.inline_[i];
    }
    return *this;
  }
  SmallVec& operator=(SmallVec&& other) noexcept {
    if (this != &other) {
      heap_ = std::move(other.heap_);
      inline_size_ = other.inline_size_;
      for (size_t i = 0; i < inline_size_; ++i) inline_[i] = std::move(other.inline_[i]);
      other.inline_size_ = 0;
    }
    return *this;
  }

  T* data() { return spilled() ? heap_.data() : inline_; }
  const T* data() const { return spilled() ? heap_.data() : inline_; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  size_t size() const { return spilled() ? heap_.size() : inline_size_; }
  bool empty() const { return size() == 0; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& back() { return spilled() ? heap_.back() : inline_[inline_size_ - 1]; }

  void push_back(const T& value) {
    if (!spilled() && inline_size_ < N) {
      inline_[inline_size_++] = value;
      return;
    }
    push_spilled(value);
  }
  void pop_back() {
    if (spilled()) {
      heap_.pop_back();
    } else {
      --inline_size_;
    }
  }
  // Inserts before position `at` (at most size()), moving the later
  // elements up one.
  void insert(size_t at, const T& value) {
    push_back(value);
    T* d = data();
    for (size_t i = size() - 1; i > at; --i) std::swap(d[i], d[i - 1]);
  }

 private:
  // The heap holds every element once there have been more than N; it is
  // empty otherwise (and once they are all popped again).
  bool spilled() const { return !heap_.empty(); }

  // Copies rather than moves the inline elements out: `value` may be one
  // of them.
  void push_spilled(const T& value) {
    if (!spilled()) {
      heap_.reserve(2 * N);
      for (size_t i = 0; i < inline_size_; ++i) heap_.push_back(inline_[i]);
      heap_.push_back(value);
      inline_size_ = 0;
      return;
    }
    heap_.push_back(value);
  }

  Vec<T> heap_;
  T inline_[N];  // the first inline_size_ are set
  size_t inline_size_ = 0;
};

}  // namespace zarnel
