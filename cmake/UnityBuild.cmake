# The sanitizer build compiles each library and test program as a few large
# translation units ("unity" sources, 16 files each): most of a file's
# compile time went into parsing the same headers again. Files that cannot
# share a translation unit with their neighbours are kept apart:
#
# - files whose file-local helpers or types have the same names as a
#   neighbour's (each instruction group's `Impl`, `Address`, `Encoding`);
# - files that include the window system's headers, whose macros (None,
#   Bool, Status) break the code after them;
# - C sources: the tests' C is lifted or generated code, compiled as it is.
#
# Each entry (or group) says why. A new file joins a unit by itself; when its
# file-local names meet a neighbour's, the check at the end of this file
# stops the build and names both files: give one name a more precise name
# (the better mend) or list the file here with the reason. A test that links
# a library with a stand-in for one of its definitions fails to link with a
# duplicate symbol when the definition's file shares a unit: list that file.
set(zunt_unity_kept_apart
  # File-local names shared with a neighbour.
  lifter/src/link.cpp
  lifter/src/simd/fast_path.cpp
  lifter/src/translate/load_store.cpp
  lifter/src/translate/load_store_pair.cpp
  lifter/src/translate/scalar_fp_convert.cpp
  lifter/src/translate/scalar_fp_precision.cpp
  lifter/src/translate/simd_across_lanes.cpp
  lifter/src/translate/simd_by_element.cpp
  lifter/src/translate/simd_crypto.cpp
  lifter/src/translate/simd_fp_three_same.cpp
  lifter/src/translate/simd_fp_two_reg.cpp
  lifter/src/translate/simd_load_store.cpp
  lifter/src/translate/simd_permute.cpp
  lifter/src/translate/simd_structure.cpp
  lifter/src/translate/simd_three_different.cpp
  lifter/src/translate/simd_three_same_saturating.cpp
  runtime/src/build/driver.cpp
  # The NVN layer's helpers that several of its files define alike: Dld (as
  # copy_translate.cpp has it), kHandleIndexMask (cbuf_words.cpp),
  # kFnvPrime (pipeline_record.cpp), kMaxColourTargets (render_commands.cpp),
  # TargetsText (draw_translate.cpp); the audio services' HostSpan
  # (audio_renderer_service.cpp).
  runtime/src/nvn/present/display.cpp
  runtime/src/nvn/commands/draw_record.cpp
  runtime/src/nvn/commands/descriptors.cpp
  runtime/src/nvn/commands/read_reuse.cpp
  runtime/src/nvn/commands/render_records.cpp
  runtime/src/nvn/commands/draw_log.cpp
  runtime/src/nvn/commands/reuse_census.cpp
  # The ASTC fallback, which its test program compiles itself beside the
  # runtime.
  runtime/src/nvn/objects/astc_fallback.cpp
  # The difference test's slots, handles, pool constants and Check, which
  # difftest.cpp and difftest_images.cpp define as this file does.
  runtime/src/nvn/diag/difftest_commands.cpp
  runtime/src/services/audio/hwopus_service.cpp
  # The start screen's pages that call the build pipeline (ovit_build, a
  # layer above the runtime): in a unit with other files, a program that
  # links the runtime without the pipeline would take them in.
  runtime/src/ui/build_page.cpp
  runtime/src/ui/seed_screen.cpp
  runtime/src/ui/settings_page.cpp
  runtime/src/ui/start.cpp
  # AlignUp, as vulkan_sub_allocator.cpp has it.
  src/video_core/renderer_vulkan/vk_staging_buffer_pool.cpp
  runtime/src/diag/diag_names.cpp
  runtime/src/diag/thread_report.cpp
  runtime/src/nvn/objects/cmdbuf.cpp
  runtime/src/nvn/commands/commands.cpp
  runtime/src/nvn/objects/device.cpp
  runtime/src/nvn/objects/formats.cpp
  runtime/src/nvn/objects/image_formats.cpp
  runtime/src/nvn/objects/memory.cpp
  runtime/src/nvn/object.cpp
  runtime/src/nvn/objects/program.cpp
  runtime/src/nvn/commands/queue.cpp
  runtime/src/nvn/commands/queue_retire.cpp
  runtime/src/nvn/commands/queue_submit.cpp
  runtime/src/nvn/commands/queue_commands.cpp
  runtime/src/nvn/commands/queue_timeline.cpp
  runtime/src/nvn/objects/sampler_builder.cpp
  runtime/src/nvn/objects/sampler_pool.cpp
  runtime/src/nvn/objects/state.cpp
  runtime/src/nvn/objects/texture.cpp
  runtime/src/nvn/objects/texture_builder.cpp
  runtime/src/nvn/objects/texture_layout.cpp
  runtime/src/nvn/objects/texture_pool.cpp
  runtime/src/seed/oodle_tans.cpp
  runtime/src/services/am/applet.cpp
  runtime/src/services/aoc.cpp
  runtime/src/services/ectx.cpp
  runtime/src/services/network.cpp
  runtime/src/services/ro.cpp
  runtime/src/services/sm_set.cpp
  runtime/src/services/time_fs.cpp
  src/audio_core/renderer/effect/capture_info.cpp
  src/audio_core/renderer/effect/delay_info.cpp
  src/audio_core/renderer/effect/i3dl2_reverb_info.cpp
  src/audio_core/renderer/effect/light_limiter_info.cpp
  src/audio_core/renderer/effect/reverb_info.cpp
  src/shader_compiler/backend/spirv/spirv_emit_context_functions.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/floating_point_conversion_integer.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/half_floating_point_multiply.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/load_store_memory.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/texture_gather_swizzled.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/texture_load.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/texture_load_swizzled.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/texture_mipmap_level.cpp
  src/shader_compiler/frontend/maxwell/translate/impl/texture_query.cpp
  src/shader_compiler/ir_opt/global_memory_to_storage_buffer_pass.cpp
  src/shader_compiler/ir_opt/lower_fp64_to_fp32.cpp
  src/shader_compiler/ir_opt/rescaling_pass.cpp
  src/audio_core/renderer/command/sink/device_sink.cpp
  src/video_core/texture_cache/image_swizzle.cpp
  src/video_core/texture_cache/util.cpp
  src/video_core/textures/astc_integer_sequence.cpp
  tests/audio_core/device/audio_out_test.cpp
  tests/audio_core/renderer/info_updater_test.cpp
  tests/audio_core/renderer/mix_test.cpp
  tests/audio_core/renderer/performance_test.cpp
  tests/audio_core/renderer/splitter_test.cpp
  tests/lifter/patch/patch_apply_tests.cpp
  tests/runtime/entry/entry_test.cpp
  tests/runtime/hle/trace_test.cpp
  tests/runtime/memory/access_test.cpp
  tests/runtime/memory/write_track/device_memory_test.cpp
  tests/runtime/nvn/pipelines/cbuf_words_test.cpp
  tests/runtime/nvn/commands/copy_translate_test.cpp
  tests/runtime/nvn/objects/render_test.cpp
  tests/runtime/nvn/commands/rings_test.cpp
  tests/runtime/nvn/pipelines/shaders_test.cpp
  tests/runtime/nvn/commands/queue_test.cpp
  tests/runtime/nvn/objects/texture_test.cpp
  tests/seed/oodle_encoder_lz.cpp
  tests/seed/oodle_encoder_models.cpp
  tests/seed/oodle_model_test.cpp
  tests/services/nvdrv/nvhost_ctrl_test.cpp
  tests/shader/interpreter/interpreter_ops.cpp
  tests/shader/ir_opt/precision_lowering_tests.cpp
  tests/shader/ir_opt/storage_buffer_tests.cpp
  tests/shader/spirv/emit_atomic_test.cpp
  tests/titles/display/nvmap_service.cpp
  tests/titles/hid/frame_service.cpp
  tests/titles/nvn_record/nvn_service.cpp
  tests/video_core/bench/fake_driver.cpp
  tests/video_core/buffer_cache/buffer_cache_transfer_test.cpp
  tests/video_core/gpu_logging/dumps_test.cpp
  tests/video_core/gpu_memory/memory_manager_model_test.cpp
  tests/video_core/texture_cache/image_swizzle_test.cpp
  tests/video_core/texture_cache/swizzle_oracle_test.cpp
  # The window system's headers define macros with common names (None).
  src/video_core/vulkan_common/vulkan_instance.cpp
  src/video_core/vulkan_common/vulkan_surface.cpp
  runtime/src/frontend/sdl_layer.cpp
  tests/video_core/vulkan_instance/x_window.cpp
  tests/video_core/vulkan_present/x_window_resize.cpp
)

# Libraries are archives whose objects a program takes one by one. An object
# of sixteen files brings its neighbours along: code the program leaves out,
# which may call layers the program does not link (a runtime unit took in the
# start screen's build page, which calls the build pipeline; a video-core
# unit took in the GPU, which calls the system shims' Core::System), or a
# second definition beside a test's stand-in (a duplicate symbol). These
# libraries are compiled sixteen files at a time: their users link what their
# code calls and replace none of their definitions, and the runtime's core
# layer (ovit_runtime), whose programs link the build pipeline with it
# (zunt_link_the_pipeline_with_the_runtime below). The video and audio cores
# and the common layer are compiled file by file: with the cores in units,
# every program that links one took in all of it, and with it the system
# shims and the runtime, whose logging then met the stand-in of the tests'
# log capture.
set(zunt_unity_libraries
  zunt_shader kestrune_core ovit_runtime_objects
  # The runtime's layers above and beside the core layer
  # (runtime/CMakeLists.txt: ovit_layer's objects).
  ovit_platform_objects ovit_npdm_objects ovit_seed_oodle_objects ovit_seed_extract_objects
  ovit_core_shims_objects ovit_services_objects ovit_build_objects
  # The ThreadSanitizer copies of the GPU's files, the shader cache, the
  # Vulkan layer and the audio core: object libraries, whose programs link
  # every object anyway.
  video-core-tsan-objects video-core-shader-tsan-objects vulkan-tsan-objects audio-core-tsan-objects)

# Every target under `dir`, recursively.
function(zunt_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zunt_targets_under(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The absolute paths of a target's sources.
function(zunt_target_source_paths target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths "")
  foreach(source IN LISTS sources)
    if(source)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND paths ${path})
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# Keeps the other libraries and the files above out of the unity build.
function(zunt_keep_files_out_of_unity_builds)
  set(kept "")
  foreach(file IN LISTS zunt_unity_kept_apart)
    list(APPEND kept ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  zunt_targets_under(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$" AND NOT target IN_LIST zunt_unity_libraries)
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
      continue()
    endif()
    zunt_target_source_paths(${target} paths)
    foreach(path IN LISTS paths)
      if(path IN_LIST kept OR path MATCHES "\\.c$")
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# A file-local name that two files of one unity source share either fails
# to compile (the same signature) or becomes an overload that compiles and
# may call the other file's helper in silence (another signature). Before
# anything is compiled, scripts/check-unity-names.py reads every unity
# source CMake generated and stops the build on such a name, naming both
# files. New files join the units by themselves (the libraries' sources are
# globbed), so the units' make-up changes as the tree grows.
function(zunt_check_unity_names)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(zunt_unity_names
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-unity-names.py ${CMAKE_BINARY_DIR}
    COMMENT "Checking the unity sources for file-local names shared within one"
    VERBATIM)
  zunt_targets_under(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      add_dependencies(${target} zunt_unity_names)
    endif()
  endforeach()
endfunction()

# The libraries a target links, directly and through their interfaces.
function(zunt_linked_closure target out)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x>, $<LINK_LIBRARY:FEATURE,x>: the target named last.
      string(REGEX REPLACE "^\\$<[A-Z_]+:([^,>]*,)?([^>]+)>$" "\\2" link "${link}")
      list(APPEND pending ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# A program takes a unit of the runtime's core layer for one function, and
# all sixteen files with it: the address sanitizer's table of the unit's
# globals keeps every one alive, vtables among them, and what they reach.
# From the frontend that is the start screen's build page, which calls the
# build pipeline, a layer above: every program that links the core layer
# links the pipeline too (a program that takes the core layer whole takes
# the pipeline's objects, which cannot name the core layer again).
function(zunt_link_the_pipeline_with_the_runtime)
  zunt_targets_under(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    zunt_linked_closure(${target} closure)
    if(NOT "ovit_runtime" IN_LIST closure OR "ovit_build" IN_LIST closure OR "ovit_core" IN_LIST closure)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(sources MATCHES "TARGET_OBJECTS:ovit_build_objects")
      continue()
    endif()
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct MATCHES "WHOLE_ARCHIVE,ovit_runtime")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:ovit_build_objects>)
    else()
      target_link_libraries(${target} PRIVATE ovit_build)
    endif()
  endforeach()
endfunction()
