# Links with LLVM's ld.lld (Debian's lld-16) instead of the default linker:
# the test build links over a hundred programs against the same large
# sanitized libraries, and lld does each in a fraction of the time.
#
# gcc's -fuse-ld=lld runs the first "ld.lld" on its program path, which on
# Debian may be an older lld; a link named ld.lld in the build folder, put
# first with -B, makes it the chosen version. -DZUNT_LLD=OFF keeps the
# system's default linker.
option(ZUNT_LLD "Link with ld.lld where the compiler can use it" ON)
if(NOT ZUNT_LLD)
  return()
endif()
find_program(ZUNT_LLD_PROGRAM NAMES ld.lld-16 ld.lld)
if(NOT ZUNT_LLD_PROGRAM)
  message(STATUS "ld.lld not found: linking with the default linker")
  return()
endif()
set(zunt_linker_dir ${CMAKE_BINARY_DIR}/linker)
file(MAKE_DIRECTORY ${zunt_linker_dir})
file(CREATE_LINK ${ZUNT_LLD_PROGRAM} ${zunt_linker_dir}/ld.lld SYMBOLIC)
set(zunt_linker_options -B${zunt_linker_dir} -fuse-ld=lld)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS ${zunt_linker_options})
check_cxx_source_compiles("int main() { return 0; }" ZUNT_LLD_WORKS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(ZUNT_LLD_WORKS)
  add_link_options(${zunt_linker_options})
else()
  message(STATUS "The compiler cannot link with ${ZUNT_LLD_PROGRAM}: default linker kept")
endif()
