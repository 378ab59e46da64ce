// A value or an error: what every fallible operation returns.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "base/error.h"

namespace talvenne {

// The variant's index is the state: 0 holds the value, 1 the error. There is no default
// constructor, so a function has to return one or the other.
template <class T, class E = AppError>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return a plain value or a plain error.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Check ok() first: the assert catches a wrong call in debug builds, and with NDEBUG std::get
  // throws std::bad_variant_access instead.
  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  // Chosen for an rvalue, as in std::move(result).value(), so the value can be moved out, even a
  // move-only one.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(state_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, E> state_;
};

// Nothing on success, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // The monostate comes first in the variant, so a default-constructed Result means success and
  // "return {};" reports it.
  Result() = default;
  Result(E error) : error_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return error_.index() == 0; }
  explicit operator bool() const { return ok(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(error_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(error_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(error_));
  }

 private:
  std::variant<std::monostate, E> error_;
};

}  // namespace talvenne
