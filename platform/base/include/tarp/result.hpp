// A value or an error, for operations whose failure is an ordinary outcome.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarp {

// An error for people to read. `kind` lets callers branch without parsing text.
template <typename Kind = int>
struct Error {
  Kind kind{};
  std::string message;
};

// Either a value of type T or an Error. Modelled on std::expected, which C++20 lacks.
template <typename T, typename E = Error<>>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  // A result whose value converts to T (a pointer to a derived type, a std::unique_ptr with
  // another deleter) converts to this one.
  template <typename U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U&&, T>) Result(Result<U, E>&& other)
      : state_(other.ok() ? std::variant<T, E>(std::in_place_index<0>, std::move(other).value())
                          : std::variant<T, E>(std::in_place_index<1>, other.error())) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Unit {};

}  // namespace tarp
