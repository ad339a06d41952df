// The one owner of a heap object or array: what the engine needs of
// std::unique_ptr. <memory> costs every file that includes it more to
// compile than most of the engine's files themselves.
#pragma once

#include <cstddef>
#include <type_traits>

namespace zarnel {

template <class T>
class Box {
  using Element = std::remove_extent_t<T>;

 public:
  Box() = default;
  // Takes `p`, made by `new` (`new[]` for an array type).
  explicit Box(Element* p) : p_(p) {}
  Box(Box&& other) noexcept : p_(other.release()) {}
  Box& operator=(Box&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() { reset(); }

  Element* get() const { return p_; }
  Element& operator*() const { return *p_; }
  Element* operator->() const { return p_; }
  Element& operator[](size_t i) const { return p_[i]; }
  explicit operator bool() const { return p_ != nullptr; }

  // Gives up ownership; the caller deletes.
  Element* release() {
    Element* p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(Element* p = nullptr) {
    Element* old = p_;
    p_ = p;
    if constexpr (std::is_array_v<T>) {
      delete[] old;
    } else {
      delete old;
    }
  }

 private:
  Element* p_ = nullptr;
};

}  // namespace zarnel
