# A clang sanitizer build parses the headers most files of a library include
# once, from a precompiled header, instead of once per file. clang refuses a
# precompiled header made with other language options or macros, so a
# library's header is made with the library's own options and only its own
# C++ files take it. gcc builds and the product's optimised build compile as
# before.

# ccache caches a compile that makes or takes a precompiled header only when
# told not to check the macros and the time macros (__DATE__, which no file
# here uses) that the header fixed.
function(zunt_cache_precompiled_header_compiles target)
  if(CMAKE_CXX_COMPILER_LAUNCHER STREQUAL CCACHE_PROGRAM)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  endif()
endfunction()

# Without the headers' times in it, the header is the same in every checkout
# of the same sources, and so are the compiles that take it.
function(zunt_make_precompiled_header target header)
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  zunt_cache_precompiled_header_compiles(${target})
endfunction()

# The library `target` compiles its C++ files after `header`, in the clang
# sanitizer build.
function(zunt_precompile_library_headers target header)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND ZUNT_LEAN_TEST_BUILD)
    zunt_make_precompiled_header(${target} ${header})
  endif()
endfunction()
