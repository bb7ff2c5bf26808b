// The null-ended arrays of pointers that starting a program takes for its arguments and its
// environment, made from strings; the one place they are made, for the host's starts and the
// emulator's alike.
#pragma once

#include <string>
#include <vector>

namespace kel {

// Pointers into the strings, which must outlive the array, followed by a null pointer.
inline std::vector<char*> exec_vector(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace kel
