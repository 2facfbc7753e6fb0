# The fixture game-module kit (tests/runtime/fixture_game): hand-written C
# functions over GuestContext with an entry file, compiled with clang as the
# game module is, against the interface headers the lifter writes.
#
# add_fixture_game(<name> [MEMORY direct|inline|callbacks] [DEFINES <d...>]
#                  [CXX_SOURCES <file.cpp...>])
#   builds ${CMAKE_CURRENT_BINARY_DIR}/<name>.so (target <name>); MEMORY
#   picks the lifter's memory form (default: inline, the page table).
#   CXX_SOURCES are host-side test code compiled into the module with
#   clang++ (the runtime's headers on the include path); symbols they leave
#   undefined bind to what ovit exports when it loads the module.
# fixture_game_files(<dir>) writes image.bin and symbols.txt into <dir>
#   (target fixture_game_files).

find_program(FIXTURE_CLANG NAMES clang-16 clang REQUIRED)
find_program(FIXTURE_LLD NAMES ld.lld-16 ld.lld REQUIRED)
set(FIXTURE_GAME_DIR ${CMAKE_SOURCE_DIR}/tests/runtime/fixture_game)

# The lifter's interface headers of one memory form, written once per build.
function(fixture_game_headers memory out_var)
  set(dir ${CMAKE_BINARY_DIR}/fixture_game/headers-${memory})
  if(memory STREQUAL "direct")
    set(flag --direct-mem)
  elseif(memory STREQUAL "inline")
    set(flag --inline-mem)
  else()
    set(flag --no-direct-mem)
  endif()
  if(NOT TARGET fixture_game_headers_${memory})
    add_custom_command(OUTPUT ${dir}/zr_funcs.h ${dir}/zr_mem.h ${dir}/dudori_runtime.h
      COMMAND $<TARGET_FILE:kestrune> --headers-only ${flag} -o ${dir}
      DEPENDS kestrune
      COMMENT "Lifter interface headers (${memory} memory)"
      VERBATIM)
    add_custom_target(fixture_game_headers_${memory} DEPENDS ${dir}/zr_funcs.h)
  endif()
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

function(add_fixture_game name)
  cmake_parse_arguments(F "" "MEMORY" "DEFINES;CXX_SOURCES" ${ARGN})
  if(NOT F_MEMORY)
    set(F_MEMORY inline)
  endif()
  fixture_game_headers(${F_MEMORY} headers)
  set(defines)
  foreach(d ${F_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  set(sources ${FIXTURE_GAME_DIR}/entry.c ${FIXTURE_GAME_DIR}/funcs.c ${FIXTURE_GAME_DIR}/support.c)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.so)
  set(objects)
  set(cxx_commands)
  foreach(cxx ${F_CXX_SOURCES})
    get_filename_component(cxx_abs ${cxx} ABSOLUTE)
    get_filename_component(cxx_name ${cxx} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_${cxx_name}.o)
    list(APPEND cxx_commands COMMAND ${FIXTURE_CLANG} -x c++ -std=c++20 -O2 -fPIC -Wall -Wextra -Werror
         -I${CMAKE_SOURCE_DIR}/runtime/src ${defines} -c ${cxx_abs} -o ${object})
    list(APPEND objects ${object})
    list(APPEND sources ${cxx_abs} ${CMAKE_SOURCE_DIR}/runtime/src/hle/hle.h ${CMAKE_SOURCE_DIR}/runtime/src/guest_abi.h)
    file(GLOB cxx_headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND sources ${cxx_headers})
  endforeach()
  add_custom_command(OUTPUT ${out}
    ${cxx_commands}
    COMMAND ${FIXTURE_CLANG} -std=c11 -O2 -fPIC -shared --ld-path=${FIXTURE_LLD} -Wall -Wextra -Werror
            -Wno-unused-function -I${headers} -I${CMAKE_SOURCE_DIR}/runtime/src ${defines}
            ${FIXTURE_GAME_DIR}/entry.c ${FIXTURE_GAME_DIR}/funcs.c ${FIXTURE_GAME_DIR}/support.c ${objects} -o ${out}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/runtime/src/game_abi.h fixture_game_headers_${F_MEMORY}
            ${headers}/zr_funcs.h
    COMMENT "Fixture game module ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()

function(fixture_game_files dir)
  if(TARGET fixture_game_files)
    return()
  endif()
  add_custom_command(OUTPUT ${dir}/image.bin ${dir}/symbols.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python3_EXECUTABLE} ${FIXTURE_GAME_DIR}/make_image.py ${dir}/image.bin
    COMMAND ${CMAKE_COMMAND} -E copy ${FIXTURE_GAME_DIR}/symbols.txt ${dir}/symbols.txt
    DEPENDS ${FIXTURE_GAME_DIR}/make_image.py ${FIXTURE_GAME_DIR}/symbols.txt
    COMMENT "Fixture game image and symbols"
    VERBATIM)
  add_custom_target(fixture_game_files ALL DEPENDS ${dir}/image.bin)
endfunction()
