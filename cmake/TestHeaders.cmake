# The test programs of a clang sanitizer build parse GoogleTest, fmt and the
# standard library's headers once, from a precompiled header
# (tests/lib/test_headers.h), instead of once per file: those headers were
# about a third of a test file's compile time.
#
# clang refuses a precompiled header made with other language options (the
# sanitizers, the optimisation level, floating-point modes, position-
# independent code) or with a macro defined otherwise. So the header is made
# for the tests' options and once more with the -frounding-math that the
# shader tests' support library adds to its programs; a program compiled
# otherwise (the ThreadSanitizer programs among them) parses the headers as
# before. gcc would only ignore a header it cannot use, and its precompiled
# headers gave less.
if(NOT COMMAND zunt_linked_closure)
  include(UnityBuild)
endif()
include(PrecompiledHeaders)
# The sets of options a header is made for, in the targets' order.
macro(zunt_test_headers_variants out)
  set(${out} "" "-frounding-math")
endmacro()

# The header's targets, made where the tests' options apply.
function(zunt_add_test_headers_targets)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT ZUNT_LEAN_TEST_BUILD)
    return()
  endif()
  zunt_test_headers_variants(variants)
  set(index 0)
  foreach(variant IN LISTS variants)
    add_executable(zunt_test_headers_${index} ${CMAKE_SOURCE_DIR}/tests/lib/test_headers_main.cpp)
    target_link_libraries(zunt_test_headers_${index} PRIVATE GTest::gtest fmt::fmt)
    if(variant)
      target_compile_options(zunt_test_headers_${index} PRIVATE ${variant})
    endif()
    zunt_make_precompiled_header(zunt_test_headers_${index} ${CMAKE_SOURCE_DIR}/tests/lib/test_headers.h)
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Every test program compiled like one of the header's targets takes it.
function(zunt_precompile_test_headers)
  if(NOT TARGET zunt_test_headers_0)
    return()
  endif()
  get_directory_property(own_options DIRECTORY ${CMAKE_SOURCE_DIR}/tests COMPILE_OPTIONS)
  zunt_test_headers_variants(variants)
  zunt_targets_under(${CMAKE_SOURCE_DIR}/tests targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^zunt_test_headers_")
      continue()
    endif()
    zunt_test_headers_options(${target} "${own_options}" takes extra)
    string(JOIN " " extra ${extra})
    list(FIND variants "${extra}" index)
    if(takes AND NOT index EQUAL -1)
      target_precompile_headers(${target} REUSE_FROM zunt_test_headers_${index})
      zunt_cache_precompiled_header_compiles(${target})
    endif()
  endforeach()
endfunction()

# Whether `target` is a C++ program without C files (a C file would need a
# C header of its own) compiled with the tests' options, and the options the
# libraries it links add to them.
function(zunt_test_headers_options target own_options out_takes out_extra)
  set(${out_takes} OFF PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  get_target_property(sources ${target} SOURCES)
  if(NOT type STREQUAL "EXECUTABLE" OR NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)" OR sources MATCHES "\\.c(;|$)")
    return()
  endif()
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(NOT "${options}" STREQUAL "${own_options}" OR pic)
    return()
  endif()
  zunt_linked_closure(${target} closure)
  set(extra "")
  foreach(library IN LISTS closure)
    if(TARGET ${library} AND NOT library STREQUAL target)
      get_target_property(interface ${library} INTERFACE_COMPILE_OPTIONS)
      if(interface)
        list(APPEND extra ${interface})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES extra)
  list(SORT extra)
  set(${out_takes} ON PARENT_SCOPE)
  set(${out_extra} ${extra} PARENT_SCOPE)
endfunction()
