# Turns a binary file into a C++ header holding its bytes as a constexpr array, run with
# cmake -P so the build needs no other tool: -DINPUT=file -DOUTPUT=header -DNAME=identifier.
if(NOT INPUT OR NOT OUTPUT OR NOT NAME)
  message(FATAL_ERROR "embed_bytes.cmake needs INPUT, OUTPUT and NAME")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
math(EXPR size "${digits} / 2")

# Sixteen bytes a line keeps the header readable in a diff.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "\n$" "" bytes "${bytes}")
string(REPLACE "\n" "\n    " bytes "${bytes}")
get_filename_component(source "${INPUT}" NAME)

file(WRITE "${OUTPUT}" "\
// Generated at build time from ${source} (${size} bytes); edit the source, not this file.
#pragma once

namespace kel {
inline constexpr unsigned char ${NAME}[] = {
    ${bytes}
};
}  // namespace kel
")
