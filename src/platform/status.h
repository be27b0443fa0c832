// The outcome of an operation that can fail without ending the run: ok, or an error with its
// code and a message for the user, in the manner of LevelDB's Status. The code is the exit
// status the start-up ends with (2 for a command line or a mount it cannot use) or a DOS error
// number (DosError); the message is UTF-8 and names what failed.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace qiv {

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok
  static Status Error(int code, std::string message) { return Status(code, std::move(message)); }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Status(int code, std::string message)
      : code_(code == 0 ? 1 : code), message_(std::move(message)) {}
  int code_ = 0;
  std::string message_;
};

// A value, or the Status of why there is none.
template <typename T>
class [[nodiscard]] StatusOr {
 public:
  StatusOr(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  // So does an error. An ok Status carries no value: it becomes an error of its own, so that a
  // caller never takes "no value" for success.
  StatusOr(Status status)  // NOLINT
      : status_(status.ok() ? Status::Error(1, "internal error: a result with no value")
                            : std::move(status)) {}
  // So does what makes a value (a derived class's pointer).
  template <typename U>
  requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, T> &&
           !std::same_as<std::remove_cvref_t<U>, Status> &&
           !std::same_as<std::remove_cvref_t<U>, std::nullptr_t> &&
           !std::same_as<std::remove_cvref_t<U>, StatusOr>) StatusOr(U&& value)
      : value_(std::in_place, std::forward<U>(value)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  // The value; asking an error for one is a programming error (it throws).
  T& value() { return value_.value(); }
  const T& value() const { return value_.value(); }
  T value_or(T other) const& { return ok() ? *value_ : std::move(other); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace qiv
