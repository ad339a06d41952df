// A growable array: the part of std::vector the engine uses. Each
// std::vector element type costs tens of small functions to instantiate and
// compile (allocator traits, iterator wrappers, relocation helpers); the
// engine holds some thirty element types, and those functions were about a
// third of its compile time. This one is a handful of functions per type.
//
// Iterators are plain pointers; growing moves the elements (their move
// constructors must not throw) and invalidates pointers to them, as with
// std::vector.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace zarnel {

template <class T>
class Vec {
 public:
  Vec() = default;
  // Delegating, so that the destructor cleans up when a copy throws.
  Vec(std::initializer_list<T> items) : Vec() { assign(items.begin(), items.end()); }
  Vec(const Vec& other) : Vec() { assign(other.begin(), other.end()); }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      swap(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    Vec taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~Vec() {
    clear();
    if (data_) ::operator delete(data_);
  }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ < capacity_) {
      T* made = new (data_ + size_) T(std::forward<Args>(args)...);
      ++size_;
      return *made;
    }
    // `args` may refer to an element: the new one is made in the new block
    // before the old ones move.
    // Grown as std::vector grows, so the allocations stay as they were.
    Block fresh(capacity_ ? 2 * capacity_ : 1);
    T* made = new (fresh.items + size_) T(std::forward<Args>(args)...);
    move_into(fresh);
    ++size_;
    return *made;
  }
  void pop_back() { data_[--size_].~T(); }
  void clear() {
    for (size_t i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }
  void resize(size_t n) {
    reserve(n);
    while (size_ > n) pop_back();
    while (size_ < n) emplace_back();
  }
  void assign(size_t n, const T& value) {
    clear();
    reserve(n);
    while (size_ < n) emplace_back(value);
  }
  void assign(const T* first, const T* last) {
    clear();
    reserve(static_cast<size_t>(last - first));
    for (; first != last; ++first) emplace_back(*first);
  }
  // Inserts before `at`; returns where the value now is.
  T* insert(const T* at, T value) {
    const size_t i = static_cast<size_t>(at - data_);
    emplace_back(std::move(value));
    for (size_t j = size_ - 1; j > i; --j) std::swap(data_[j], data_[j - 1]);
    return data_ + i;
  }
  // Removes [first, last), moving the later elements down.
  void erase(const T* first, const T* last) {
    T* to = data_ + (first - data_);
    for (T* from = data_ + (last - data_); from != end(); ++from) *to++ = std::move(*from);
    while (end() != to) pop_back();
  }
  void swap(Vec& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  // Room for `capacity` elements, freed unless taken.
  struct Block {
    explicit Block(size_t n) : items(static_cast<T*>(::operator new(n * sizeof(T)))), capacity(n) {}
    ~Block() {
      if (items) ::operator delete(items);
    }
    T* items;
    size_t capacity;
  };
  void grow_to(size_t n) {
    Block fresh(n);
    move_into(fresh);
  }
  // Moves the elements into `fresh`, which this takes; the old block goes
  // back to `fresh` to be freed.
  void move_into(Block& fresh) noexcept {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    for (size_t i = 0; i < size_; ++i) {
      new (fresh.items + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    std::swap(data_, fresh.items);
    std::swap(capacity_, fresh.capacity);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace zarnel
