// The secret cookie that lets a client into the shots' virtual displays: one for every display
// of this process, made once, so the X library can be told it once for all threads.
#pragma once

#include <string>

namespace kel::shots {

const std::string& display_cookie();
// The protocol the cookie is for.
inline constexpr const char* kCookieProtocol = "MIT-MAGIC-COOKIE-1";

}  // namespace kel::shots
