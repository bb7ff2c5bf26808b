// The texts pkunzip's member plans point into, and a plan's refusal: plans are kept for every
// member at once, so a plan holds views of names kept together rather than strings of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Names copied into large blocks, each kept where it was put for the store's life, so a view of
// one stays good however many are added after it. A name is found again by its place, a number
// smaller than a pointer: its block's number times the block size, plus where it starts there.
class PlanTexts {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  struct Kept {
    std::string_view text;
    std::uint64_t place = 0;
  };
  Kept keep(std::string_view text);
  // The text of that size kept at the place.
  std::string_view at(std::uint64_t place, std::size_t size) const {
    if (size == 0) return {};
    return {blocks_[place / kBlock].get() + place % kBlock, size};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // in the last block; full before the first
};

// Why a member is not extracted, or nothing: one pointer in a plan, since few are refused.
class Refusal {
 public:
  Refusal() = default;
  Refusal(const Refusal& other) { *this = other; }
  Refusal& operator=(const Refusal& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  Refusal(Refusal&&) noexcept = default;
  Refusal& operator=(Refusal&&) noexcept = default;
  Refusal& operator=(std::string text) {
    text_ = text.empty() ? nullptr : std::make_unique<std::string>(std::move(text));
    return *this;
  }

  bool empty() const { return !text_; }
  const std::string& text() const { return text_ ? *text_ : none(); }
  bool starts_with(std::string_view lead) const { return text().starts_with(lead); }

 private:
  static const std::string& none() {
    static const std::string nothing;
    return nothing;
  }
  std::unique_ptr<std::string> text_;
};

// A number that may be missing, kept in its own bytes: the one value no member can carry (all
// bits set) stands for none, where std::optional would pad a plan with a flag.
template <typename T>
class ThinOptional {
 public:
  ThinOptional() = default;
  ThinOptional(std::optional<T> value) : value_(value.value_or(kNone)) {}  // NOLINT: as optional
  ThinOptional& operator=(T value) {
    value_ = value;
    return *this;
  }

  explicit operator bool() const { return value_ != kNone; }
  T operator*() const { return value_; }
  operator std::optional<T>() const {  // NOLINT: read as an optional
    return value_ == kNone ? std::nullopt : std::optional<T>(value_);
  }

 private:
  static constexpr T kNone = std::numeric_limits<T>::max();
  T value_ = kNone;
};

}  // namespace kel
