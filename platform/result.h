// Result<T>, a value or the refusal that kept it from being made, and Status, a refusal alone: how
// every Platform call and every layer below the programs answers, so no refusal is thrown there.
#pragma once

#include <cstdlib>
#include <utility>
#include <variant>

#include "platform/error.h"

namespace kel {

// The outcome of a service that gives nothing back: Error::none (DosError::none) when it worked.
using Status = Error;

// A value or the refusal that kept it from being made, never neither: Error::none handed to one
// does not compile, and a success that comes as an Error or a DosError at run time becomes
// Error::success_without_value. Results must be looked at: one dropped unseen is a compiler
// warning (an error in CI), and a caller that may drop one says why beside its (void).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}               // NOLINT: implicit on purpose
  Result(DosError error) : Result(Error(error)) {}            // NOLINT: implicit on purpose
  Result(Error error) : state_(refusal(std::move(error))) {}  // NOLINT: implicit on purpose
  Result(Success) = delete;

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  Error error() const {
    const Error* refusal = std::get_if<Error>(&state_);
    return refusal ? *refusal : Error::none();
  }

  // The value of a result that is not ok is a fault of the caller's: the process ends there,
  // as an escaped exception would end it, and no destructor that reads a value can throw.
  T& value() & { return *held(); }
  const T& value() const& { return *held(); }
  T&& value() && { return std::move(*held()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  T* held() {
    if (T* value = std::get_if<T>(&state_)) return value;
    std::abort();
  }
  const T* held() const {
    if (const T* value = std::get_if<T>(&state_)) return value;
    std::abort();
  }
  static Error refusal(Error error) {
    return error.failed() ? std::move(error) : Error::success_without_value();
  }

  std::variant<T, Error> state_;
};

}  // namespace kel
