// The error value every fallible operation of the engine travels in, and a
// small result type around it. One error, never a list: the first problem
// found stops the operation and is passed up unchanged.
#pragma once

#include <cassert>
#include <new>
#include <string>
#include <utility>

#include "core/messages.h"
#include "core/opt.h"
#include "core/token.h"

namespace zarnel {

// A message anchored at a range of tokens: from the start span's beginning to
// the end span's end.
struct Error {
  std::string message;
  Span start;
  Span end;

  static Error at(Span span, std::string message) { return Error{std::move(message), span, span}; }
  static Error at(Span span, Message message) {
    return at(span, std::string(message_text(message)));
  }
  static Error spanning(Span start, Span end, std::string message) {
    return Error{std::move(message), start, end};
  }

  // `::core::compile_error! { "message" }`: the path and `!` carry the start
  // span, the brace group and the literal the end span, so the host reports
  // the whole range; each resolves at the call site.
  TokenStream to_compile_error() const;
  void append_compile_error(TokenStream& out) const;
};

// A value or an error, in one union tagged by `ok_`: the few operations it
// needs are written out, which compiles to far less than a two-way
// std::variant and reads the same.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { new (&value_) T(std::move(value)); }
  Result(Error error) : ok_(false) { new (&error_) Error(std::move(error)); }
  Result(Result&& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) Error(std::move(other.error_));
    }
  }
  Result& operator=(Result&& other) {
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      if (ok_) {
        new (&value_) T(std::move(other.value_));
      } else {
        new (&error_) Error(std::move(other.error_));
      }
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }
  T& value() {
    assert(ok());
    return value_;
  }
  const T& value() const {
    assert(ok());
    return value_;
  }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  Error& error() {
    assert(!ok());
    return error_;
  }
  const Error& error() const {
    assert(!ok());
    return error_;
  }
  Error take_error() { return std::move(error()); }

 private:
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  union {
    T value_;
    Error error_;
  };
  bool ok_;
};

// Success or one error.
using Status = Opt<Error>;
inline Status ok_status() { return std::nullopt; }

}  // namespace zarnel

// Returns the error of a Status-returning expression from the enclosing
// function (which returns Status or Result<T>).
#define ZARNEL_TRY(expr)                 \
  do {                                   \
    if (auto zarnel_status_ = (expr)) {  \
      return std::move(*zarnel_status_); \
    }                                    \
  } while (0)
