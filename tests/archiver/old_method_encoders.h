// Encoders of the pre-deflate methods, made only to give the tests archives of them: no tool here
// writes these methods any more. They aim at valid streams, not small ones.
#pragma once

#include <string>

namespace kel::testing {

// Shrink (method 1): LZW that widens its codes as it needs to and never clears.
std::string shrink(const std::string& data);

// Implode (method 6). large_window: 8 KiB (flag bit 1), else 4 KiB; literal_tree: three trees
// (flag bit 2), else literals go as plain bytes. The trees have codes of several lengths, so
// the reader's ordering of them is put to the test.
std::string implode(const std::string& data, bool large_window, bool literal_tree);

}  // namespace kel::testing
