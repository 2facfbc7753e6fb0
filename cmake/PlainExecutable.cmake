# plain_executable(<name> <sources>...): a program built with the project's
# flags but without the address and undefined-behaviour sanitizers, for
# checks by tools that cannot run beside them (valgrind, the thread
# sanitizer, tight address-space limits). It compiles the sources it needs
# itself instead of linking the sanitized libraries.
function(plain_executable name)
  add_executable(${name} ${ARGN})
  plain_target_options(${name})
endfunction()

# plain_object_library(<name> <sources>...): the same for objects that
# several such programs share (link it to each).
function(plain_object_library name)
  add_library(${name} OBJECT ${ARGN})
  plain_target_options(${name})
endfunction()

function(plain_target_options name)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${name} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(${name} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
  find_package(Threads REQUIRED)
  find_package(fmt REQUIRED)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE fmt::fmt Threads::Threads)
endfunction()
