# DOS programs of our own that a host program carries inside it: assembled with nasm at build
# time and turned into a header of bytes, so nothing has to be found on disk at run time.
find_program(NASM nasm REQUIRED)
set(KEL_EMBED_BYTES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)
# Our nasm include files, such as the frame of a small MZ executable.
set(KEL_DOS_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/dos)

# kel_embedded_dos_program(TARGET SOURCE OUTPUT_NAME ARRAY_NAME HEADER_NAME) makes an INTERFACE
# target whose include directory holds HEADER_NAME, declaring kel::ARRAY_NAME, rebuilt when the
# source changes.
function(kel_embedded_dos_program target source output array header)
  set(program ${CMAKE_CURRENT_BINARY_DIR}/${output})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${header})
  add_custom_command(
    OUTPUT ${program}
    COMMAND ${NASM} -f bin -w+all -w+error -i ${KEL_DOS_INCLUDE}/ -o ${program}
            ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${KEL_DOS_INCLUDE}/small_exe.inc
    COMMENT "Assembling ${output}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${program} -DOUTPUT=${generated} -DNAME=${array}
            -P ${KEL_EMBED_BYTES_SCRIPT}
    DEPENDS ${program} ${KEL_EMBED_BYTES_SCRIPT}
    COMMENT "Embedding ${output} in ${header}"
    VERBATIM)
  add_custom_target(${target}_header DEPENDS ${generated})
  # An interface library's dependencies pass on to whatever links it.
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(${target} ${target}_header)
endfunction()
