# Builds AArch64 test modules with the cross compilers at build time.
#
# add_aarch64_module(<name> SOURCES <files...> [COMPILER gcc|clang]
#                    [CFLAGS <flags...>] [LDFLAGS <flags...>] [EXECUTABLE])
#
# Without EXECUTABLE the result is a position-independent module laid out by
# module.ld with a MOD0 header (crt0.S is added), as console modules are.
# With EXECUTABLE it is a plain static program and nothing is added.
# The file is ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf; the target is <name>.

find_program(AARCH64_GCC aarch64-linux-gnu-gcc)
find_program(AARCH64_CLANG NAMES clang-16 clang)
set(ZUNT_MODULE_KIT ${CMAKE_SOURCE_DIR}/samples/module CACHE INTERNAL "")

function(add_aarch64_module name)
  cmake_parse_arguments(M "EXECUTABLE" "COMPILER" "SOURCES;CFLAGS;LDFLAGS" ${ARGN})
  if(NOT M_COMPILER)
    set(M_COMPILER gcc)
  endif()
  if(M_COMPILER STREQUAL "clang")
    set(cc ${AARCH64_CLANG} --target=aarch64-linux-gnu -fuse-ld=lld)
  else()
    set(cc ${AARCH64_GCC})
  endif()
  set(sources)
  foreach(s ${M_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  if(M_EXECUTABLE)
    set(layout)
  else()
    list(PREPEND sources ${ZUNT_MODULE_KIT}/crt0.S)
    set(layout -fPIC -shared -nostdlib -Wl,-T,${ZUNT_MODULE_KIT}/module.ld
        -Wl,--eh-frame-hdr -Wl,--build-id=sha1 -Wl,-z,max-page-size=0x1000)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${cc} ${M_CFLAGS} ${layout} ${sources} ${M_LDFLAGS} -o ${out}
    DEPENDS ${sources} ${ZUNT_MODULE_KIT}/module.ld ${ZUNT_MODULE_KIT}/crt0.S
    COMMENT "Building AArch64 module ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()
