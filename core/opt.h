// A value or none: the part of std::optional the engine uses, written out.
// std::optional builds each of its types from layers of storage and
// constructor bases chosen by type traits, which cost more to compile than
// the few members here. `std::nullopt` stands for none, as with
// std::optional.
#pragma once

#include <cassert>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace zarnel {

template <class T>
class Opt {
 public:
  Opt() {}
  Opt(std::nullopt_t) {}
  // From anything a T is made of: `Opt<std::string_view> o = "text";`.
  template <class U = T>
  requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Opt>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)Opt(U&& value)
      : has_(true) {
    new (&value_) T(std::forward<U>(value));
  }
  Opt(const Opt& other) : has_(other.has_) {
    if (has_) new (&value_) T(other.value_);
  }
  Opt(Opt&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : has_(other.has_) {
    if (has_) new (&value_) T(std::move(other.value_));
  }
  Opt& operator=(const Opt& other) {
    if (this != &other) {
      reset();
      if (other.has_) emplace(other.value_);
    }
    return *this;
  }
  Opt& operator=(Opt&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      reset();
      if (other.has_) emplace(std::move(other.value_));
    }
    return *this;
  }
  Opt& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  ~Opt() { reset(); }

  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& value() {
    assert(has_);
    return value_;
  }
  const T& value() const {
    assert(has_);
    return value_;
  }
  T value_or(T fallback) const { return has_ ? value_ : fallback; }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    new (&value_) T(std::forward<Args>(args)...);
    has_ = true;
    return value_;
  }
  void reset() {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }

  // Equal when both are none or both hold equal values; a value compares
  // with an Opt holding it.
  friend bool operator==(const Opt& a, const Opt& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }
  friend bool operator==(const Opt& a, const T& b) { return a.has_ && a.value_ == b; }

 private:
  union {
    T value_;
  };
  bool has_ = false;
};

}  // namespace zarnel
