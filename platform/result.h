// Result<T>, a value or the machine's refusal, and Status, a refusal alone: how every Platform
// call answers, so no refusal is thrown below the programs.
#pragma once

#include <utility>
#include <variant>

#include "platform/dos_error.h"

namespace kel {

// The outcome of a machine service that gives nothing back: DosError::none when it worked.
using Status = DosError;

// A value or the refusal that kept it from being made. Results must be looked at: one dropped
// unseen is a compiler warning (an error in CI), and a caller that may drop one says why beside
// its (void).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(DosError error) : state_(error) {}      // NOLINT: implicit on purpose

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  DosError error() const { return ok() ? DosError::none : std::get<DosError>(state_); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, DosError> state_;
};

}  // namespace kel
