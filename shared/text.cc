// Parts of texts, texts joined, and a directory without its drive, each held to its limits.
#include "shared/text.h"

#include <new>

#include "shared/failure.h"

namespace kel {

Text part_of(std::string_view text, long first, long length) {
  if (first < 1 || length < 0) raise_failure(failure::illegal_function_call);
  std::size_t start = static_cast<std::size_t>(first - 1);
  if (start >= text.size()) return Text();
  try {
    return Text(text.substr(start, static_cast<std::size_t>(length)));
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  }
}

Text join(std::initializer_list<std::string_view> texts) {
  std::size_t total = 0;
  for (std::string_view text : texts) total += text.size();
  if (total > kMaxText) raise_failure(failure::illegal_function_call);
  try {
    Text joined;
    joined.reserve(total);
    for (std::string_view text : texts) joined += text;
    return joined;
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  }
}

Text without_drive(std::string_view directory) {
  if (directory.size() < 2) raise_failure(failure::illegal_function_call);
  return part_of(directory, 3, static_cast<long>(directory.size()) - 2);
}

}  // namespace kel
