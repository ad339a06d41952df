// The error value every fallible operation of the engine travels in, and a
// small result type around it. One error, never a list: the first problem
// found stops the operation and is passed up unchanged.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "host/token.h"

namespace zarnel {

// A message anchored at a range of tokens: from the start span's beginning to
// the end span's end.
struct Error {
  std::string message;
  Span start;
  Span end;

  static Error at(Span span, std::string message) {
    return Error{std::move(message), span, span};
  }
  static Error spanning(Span start, Span end, std::string message) {
    return Error{std::move(message), start, end};
  }

  // `::core::compile_error! { "message" }`: the path and `!` carry the start
  // span, the brace group and the literal the end span, so the host reports
  // the whole range.
  TokenStream to_compile_error() const;
  void append_compile_error(TokenStream& out) const;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { assert(ok()); return std::get<0>(v_); }
  const T& value() const { assert(ok()); return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  Error& error() { assert(!ok()); return std::get<1>(v_); }
  const Error& error() const { assert(!ok()); return std::get<1>(v_); }
  Error take_error() { return std::move(error()); }

 private:
  std::variant<T, Error> v_;
};

// Success or one error.
using Status = std::optional<Error>;
inline Status ok_status() { return std::nullopt; }

}  // namespace zarnel

// Returns the error of a Status-returning expression from the enclosing
// function (which returns Status or Result<T>).
#define ZARNEL_TRY(expr)                         \
  do {                                           \
    if (auto zarnel_status_ = (expr)) {          \
      return std::move(*zarnel_status_);         \
    }                                            \
  } while (0)
