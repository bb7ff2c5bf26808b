# Every program of the suite is started again and again (kel for each verb, the archivers for
# each command line), and each shared library a program names costs every start its loading and
# binding, a few hundred microseconds here. So libraries are linked from their static archives
# where those are installed, and shared where not.

# kel_static_archives(VAR LIBRARY...): VAR gets the static archives of all the libraries, in the
# order given, when every one is installed, else nothing.
function(kel_static_archives var)
  set(found "")
  foreach(library IN LISTS ARGN)
    find_library(KEL_STATIC_${library} NAMES lib${library}.a)
    if(NOT KEL_STATIC_${library})
      set(${var} "" PARENT_SCOPE)
      return()
    endif()
    list(APPEND found ${KEL_STATIC_${library}})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# kel_link_static_or_shared(TARGET LIBRARY SHARED_TARGET): links the target privately with the
# library's static archive where installed, else with the shared library's imported target.
function(kel_link_static_or_shared target library shared_target)
  kel_static_archives(archive ${library})
  if(archive)
    get_target_property(includes ${shared_target} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      target_include_directories(${target} PRIVATE ${includes})
    endif()
    target_link_libraries(${target} PRIVATE ${archive})
  else()
    target_link_libraries(${target} PRIVATE ${shared_target})
  endif()
endfunction()
