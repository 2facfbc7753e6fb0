# The tests' own C++ is compiled at -O0 in the lean sanitizer build
# (tests/CMakeLists.txt), but a few test files spend seconds of each run in
# loops of their own: models checked operation by operation, brute-force and
# differential references. Unoptimised under the sanitizers those loops ran
# ten and more times slower, which cost the test phase far more than the
# optimiser costs their compile (their cases on one core: 206 s at -O0,
# 26 s at -O1). These files are compiled at -O1; they leave the unity units
# and the precompiled header, which are made at -O0. (The long shader cases
# spend their time in the compiler under test.)
set(zunt_heavy_test_sources
  tests/common/address_space/flat_allocator_test.cpp
  tests/common/containers/range_sets_test.cpp
  tests/seed/extract_test.cpp
  tests/video_core/buffer_cache/buffer_cache_model_test.cpp
  tests/video_core/buffer_cache/memory_tracker_test.cpp
  tests/video_core/gpu_memory/memory_manager_model_test.cpp
  tests/video_core/texture_cache/layout_test.cpp
  tests/video_core/texture_cache/swizzle_oracle_test.cpp
  tests/video_core/textures/swizzle_brute_test.cpp)

if(NOT COMMAND zunt_target_source_paths)
  include(UnityBuild)
endif()

function(zunt_optimise_heavy_test_sources)
  if(NOT ZUNT_LEAN_TEST_BUILD)
    return()
  endif()
  set(heavy "")
  foreach(file IN LISTS zunt_heavy_test_sources)
    list(APPEND heavy ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  zunt_targets_under(${CMAKE_SOURCE_DIR}/tests targets)
  foreach(target IN LISTS targets)
    zunt_target_source_paths(${target} paths)
    foreach(path IN LISTS paths)
      if(path IN_LIST heavy)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES
          COMPILE_OPTIONS -O1 SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
