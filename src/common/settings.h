// The settings registry of the video, shader and audio cores: one record
// whose members are the settings, each named by its key, with the queries
// and mode switches built on it.
//
// Every setting holds its default unless one of the few writers changes it:
// the GPU start-up (backend, use_asynchronous_gpu_emulation, use_vsync), the
// Vulkan start-up (use_graphics_pipeline_library) and the functions below
// (current_speed_mode, use_speed_limit, resolution_info,
// current_gpu_accuracy). Those members are read and written atomically, so
// any thread may read them while another changes them.
#pragma once

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/common_types.h"
#include "common/relaxed_atomic.h"
#include "common/settings_common.h"
#include "common/settings_enums.h"
#include "common/settings_input.h"
#include "common/settings_instances.h"
#include "common/settings_setting.h"

namespace Settings {

// The resolution scale in force: up_scale / 2^down_shift. Each field is
// read on its own by the renderer threads.
struct ResolutionScalingInfo {
    // Numerator of the scale, kept whole so that sizes can be scaled in integer arithmetic:
    // up_scale 3 with down_shift 1 is 3 / 2 = 1.5, and 720 lines become (720 * 3) >> 1 = 1080. The
    // defaults of all six fields agree on scale 1, so the record is consistent before it is first
    // filled.
    Common::RelaxedAtomic<u32> up_scale{1};
    // Halvings applied after the multiplication: up_scale 1 with down_shift 1 is 0.5, for which
    // active and downscale both hold. The fields are separate relaxed atomics, so one load is
    // whole, but no order is promised between loads of two fields.
    Common::RelaxedAtomic<u32> down_shift{0};
    // The scale as a number, and its inverse.
    Common::RelaxedAtomic<f32> up_factor{1.0f};
    // Equals 2^down_shift / up_scale, so multiplying by it leads from a scaled size back to the
    // unscaled one: at scale 1.5 it is about 0.667. It must be refilled together with up_factor,
    // and it needs an up_scale other than 0.
    Common::RelaxedAtomic<f32> down_factor{1.0f};
    // The scale is not 1.
    Common::RelaxedAtomic<bool> active{false};
    // The scale is below 1.
    Common::RelaxedAtomic<bool> downscale{false};
};

// Holds each setting as a member that is built with its default, key and category and is handed
// the shared linkage. A SwitchableSetting can carry a per-game value beside the global one,
// whereas a plain Setting has a single value for all programs. Some members are not settings at
// all: derived records, input mappings and lists that have neither key nor linkage. Where a number
// has its own limits, the order is default, lower limit, upper limit, and true stands as second
// template argument.
struct Values {
    // Has to be spelled out, because declaring the copy constructor below, even as deleted,
    // suppresses the implicit default constructor.
    Values() = default;
    // A copy would be wrong: the members are tied to the linkage of this object, and some hold the
    // address of a sibling, such as speed_limit with use_speed_limit. Declaring the copy
    // operations also suppresses the implicit moves, so the object stays where it was built.
    Values(const Values&) = delete;
    Values& operator=(const Values&) = delete;

    // Must stay the first member. Members are initialised in declaration order, and the settings
    // below receive this object in their initialisers, so it has to exist before them; destruction
    // runs in reverse, so it also outlives them. RestoreGlobalState walks the restore_functions
    // kept in it.
    Linkage linkage{};

    // The key is a literal of its own and does not follow the member name, so renaming one leaves
    // the other unchanged. The same holds for the settings below.
    SwitchableSetting<AppletMode> cabinet_applet_mode{
        linkage, AppletMode::LLE, "cabinet_applet_mode", Category::LibraryApplet};
    SwitchableSetting<AppletMode> controller_applet_mode{
        linkage, AppletMode::HLE, "controller_applet_mode", Category::LibraryApplet};
    // A plain Setting among switchable neighbours: the choice for this applet cannot differ per
    // game, so moving it to SwitchableSetting changes behaviour, not just the type.
    Setting<AppletMode> data_erase_applet_mode{linkage, AppletMode::HLE, "data_erase_applet_mode",
                                               Category::LibraryApplet};
    SwitchableSetting<AppletMode> error_applet_mode{linkage, AppletMode::LLE, "error_applet_mode",
                                                    Category::LibraryApplet};
    Setting<AppletMode> net_connect_applet_mode{linkage, AppletMode::LLE, "net_connect_applet_mode",
                                                Category::LibraryApplet};
    SwitchableSetting<AppletMode> player_select_applet_mode{
        linkage, AppletMode::LLE, "player_select_applet_mode", Category::LibraryApplet};
    SwitchableSetting<AppletMode> swkbd_applet_mode{linkage, AppletMode::HLE, "swkbd_applet_mode",
                                                    Category::LibraryApplet};
    SwitchableSetting<AppletMode> mii_edit_applet_mode{
        linkage, AppletMode::LLE, "mii_edit_applet_mode", Category::LibraryApplet};
    SwitchableSetting<AppletMode> web_applet_mode{linkage, AppletMode::HLE, "web_applet_mode",
                                                  Category::LibraryApplet};
    Setting<AppletMode> shop_applet_mode{linkage, AppletMode::HLE, "shop_applet_mode",
                                         Category::LibraryApplet};
    SwitchableSetting<AppletMode> photo_viewer_applet_mode{
        linkage, AppletMode::LLE, "photo_viewer_applet_mode", Category::LibraryApplet};
    SwitchableSetting<AppletMode> offline_web_applet_mode{
        linkage, AppletMode::LLE, "offline_web_applet_mode", Category::LibraryApplet};
    Setting<AppletMode> login_share_applet_mode{linkage, AppletMode::HLE, "login_share_applet_mode",
                                                Category::LibraryApplet};
    Setting<AppletMode> wifi_web_auth_applet_mode{
        linkage, AppletMode::HLE, "wifi_web_auth_applet_mode", Category::LibraryApplet};
    Setting<AppletMode> my_page_applet_mode{linkage, AppletMode::LLE, "my_page_applet_mode",
                                            Category::LibraryApplet};
    SwitchableSetting<bool> enable_overlay{linkage, false, "enable_overlay",
                                           Category::LibraryApplet};
    SwitchableSetting<AudioEngine> output_engine{linkage, AudioEngine::Auto, "output_engine",
                                                 Category::Audio, 4};
    // Free text rather than an enum like output_engine, since the set of devices depends on the
    // host. The text "auto" is the default, and code that looks up a device has to treat it apart
    // from real names.
    SwitchableSetting<std::string> output_device{linkage, "auto", "output_device", Category::Audio,
                                                 4};
    SwitchableSetting<std::string> input_device{linkage, "auto", "input_device", Category::Audio,
                                                4};
    SwitchableSetting<AudioMode, true> sound_index{
        linkage, AudioMode::Stereo, "sound_index", Category::SystemAudio, 0, true, true};
    // The default is also the divisor in Volume(), so 100 means factor 1.0, 50 gives 0.5 and the
    // upper limit 200 gives 2.0. Changing the default therefore changes the loudness of stored
    // values: with a default of 80, a volume of 100 would give 1.25.
    SwitchableSetting<u8, true> volume{linkage,         100, 0,    200, "volume",
                                       Category::Audio, 21,  true, true};
    // Kept apart from volume so that muting does not lose the level: Volume() gives 0 while this
    // is set, and the former factor again once it is cleared.
    Setting<bool> audio_muted{linkage, false, "audio_muted", Category::Audio, 0, true, true};
    Setting<bool> dump_audio_commands{linkage,         false, "dump_audio_commands",
                                      Category::Audio, 0,     false};
    SwitchableSetting<bool> use_multi_core{linkage, true, "use_multi_core", Category::Core};
    SwitchableSetting<MemoryLayout, true> memory_layout_mode{linkage, MemoryLayout::Memory_4Gb,
                                                             "memory_layout_mode", Category::Core};
    // Switch of the speed limiter. ToggleStandardMode inverts it, and entering Turbo or Slow turns
    // it on, so its value can change while a program runs. It stands before speed_limit, which
    // takes its address, so it is already built at that point.
    SwitchableSetting<bool> use_speed_limit{linkage, true, "use_speed_limit", Category::Core, 7,
                                            true,    true};
    // Percent of normal speed for the Standard mode, tied to use_speed_limit through the pointer.
    // SpeedLimit() picks among this and the two limits below by current_speed_mode, so code that
    // needs the limit in force should call it instead of reading this member.
    SwitchableSetting<u16, true> speed_limit{linkage,        100, 0,    9999, "speed_limit",
                                             Category::Core, 22,  true, true, &use_speed_limit};
    // Percent used in Slow mode; the default 50 is half speed. It has no pointer to
    // use_speed_limit, since entering the mode turns the limiter on by itself.
    SwitchableSetting<u16, true> slow_speed_limit{
        linkage, 50, 0, 9999, "slow_speed_limit", Category::Core, 22, true, true};
    // Percent used in Turbo mode; the default 200 caps the speed at twice normal. Nothing here
    // forces it above speed_limit or slow_speed_limit, so the three values can be set in any order
    // of size.
    SwitchableSetting<u16, true> turbo_speed_limit{
        linkage, 200, 0, 9999, "turbo_speed_limit", Category::Core, 22, true, true};
    // Selects which of the three limits SpeedLimit() returns. Change it through SetSpeedMode or
    // the toggle functions, because they also keep use_speed_limit in step; writing it directly
    // would skip that.
    Setting<SpeedMode> current_speed_mode{
        linkage, SpeedMode::Standard, "current_speed_mode", Category::Core, 0, false, true};
    SwitchableSetting<bool> sync_core_speed{linkage, false, "sync_core_speed", Category::Core};
    // Default, lower limit and upper limit are all Jit, so the range holds that single value.
    // Native code execution is tracked apart from this setting, in is_nce_enabled.
    SwitchableSetting<CpuBackend, true> cpu_backend{
        linkage, CpuBackend::Jit, CpuBackend::Jit, CpuBackend::Jit, "cpu_backend", Category::Cpu};
    // Decides how IsFastmemEnabled answers. With the default Auto the answer is true whatever the
    // fast memory switches hold; only Debugging and Unsafe look at a switch. Turning a switch off
    // therefore has no effect on that query at other accuracies.
    SwitchableSetting<CpuAccuracy, true> cpu_accuracy{linkage, CpuAccuracy::Auto, "cpu_accuracy",
                                                      Category::Cpu};
    SwitchableSetting<CpuClock> fast_cpu_time{
        linkage, CpuClock::Off, "fast_cpu_time", Category::Cpu, 0, true, true};
    // Switch for cpu_ticks, which takes its address. Both are switchable, so a game can have its
    // own value for one and use the global value of the other.
    SwitchableSetting<bool> use_custom_cpu_ticks{
        linkage, false, "use_custom_cpu_ticks", Category::Cpu, 7, true, true};
    // Default 16000 within 77 to 65535. The value is meant to count only while
    // use_custom_cpu_ticks is on, which lets the number be kept while the switch is off.
    SwitchableSetting<u32, true> cpu_ticks{
        linkage,       16000, 77,   65535, "cpu_ticks",
        Category::Cpu, 6,     true, true,  &use_custom_cpu_ticks};
    // The switches of this category are on by default and independent of each other, so a single
    // one can be turned off while the rest keep working.
    Setting<bool> cpuopt_page_tables{linkage, true, "cpuopt_page_tables",
                                     Category::CpuOptimizations};
    Setting<bool> cpuopt_block_linking{linkage, true, "cpuopt_block_linking",
                                       Category::CpuOptimizations};
    Setting<bool> cpuopt_return_stack_buffer{linkage, true, "cpuopt_return_stack_buffer",
                                             Category::CpuOptimizations};
    Setting<bool> cpuopt_fast_dispatcher{linkage, true, "cpuopt_fast_dispatcher",
                                         Category::CpuOptimizations};
    Setting<bool> cpuopt_context_elimination{linkage, true, "cpuopt_context_elimination",
                                             Category::CpuOptimizations};
    Setting<bool> cpuopt_const_prop{linkage, true, "cpuopt_const_prop", Category::CpuOptimizations};
    Setting<bool> cpuopt_misc_ir{linkage, true, "cpuopt_misc_ir", Category::CpuOptimizations};
    Setting<bool> cpuopt_reduce_misalign_checks{linkage, true, "cpuopt_reduce_misalign_checks",
                                                Category::CpuOptimizations};
    // This switch and cpuopt_fastmem_exclusives can differ per game, unlike the plain settings
    // around them. Read the outcome through IsFastmemEnabled, since this value alone does not tell
    // whether fast memory is in use.
    SwitchableSetting<bool> cpuopt_fastmem{linkage, true, "cpuopt_fastmem",
                                           Category::CpuOptimizations};
    SwitchableSetting<bool> cpuopt_fastmem_exclusives{linkage, true, "cpuopt_fastmem_exclusives",
                                                      Category::CpuOptimizations};
    Setting<bool> cpuopt_compile_exclusives{linkage, true, "cpuopt_compile_exclusives",
                                              Category::CpuOptimizations};
    Setting<bool> cpuopt_ignore_memory_aborts{linkage, true, "cpuopt_ignore_memory_aborts",
                                              Category::CpuOptimizations};
    // The switches of this category also default to on, so a true value here does not show that
    // the behaviour is in force; cpu_accuracy has to be considered as well.
    SwitchableSetting<bool> cpuopt_unsafe_host_mmu{linkage, true, "cpuopt_unsafe_host_mmu",
                                                   Category::CpuUnsafe};
    SwitchableSetting<bool> cpuopt_unsafe_unfuse_fma{linkage, true, "cpuopt_unsafe_unfuse_fma",
                                                     Category::CpuUnsafe};
    SwitchableSetting<bool> cpuopt_unsafe_reduce_fp_error{
        linkage, true, "cpuopt_unsafe_reduce_fp_error", Category::CpuUnsafe};
    SwitchableSetting<bool> cpuopt_unsafe_ignore_standard_fpcr{
        linkage, true, "cpuopt_unsafe_ignore_standard_fpcr", Category::CpuUnsafe};
    SwitchableSetting<bool> cpuopt_unsafe_inaccurate_nan{
        linkage, true, "cpuopt_unsafe_inaccurate_nan", Category::CpuUnsafe};
    SwitchableSetting<bool> cpuopt_unsafe_fastmem_check{
        linkage, true, "cpuopt_unsafe_fastmem_check", Category::CpuUnsafe};
    SwitchableSetting<bool> cpuopt_unsafe_ignore_global_monitor{
        linkage, true, "cpuopt_unsafe_ignore_global_monitor", Category::CpuUnsafe};
    // The GPU start-up can change this, so after it the value tells the backend in use, which may
    // differ from the one first chosen. Ask IsOpenGL instead of comparing with a single
    // enumerator, because OpenGL has several variants.
    SwitchableSetting<RendererBackend, true> backend{linkage, RendererBackend::Vulkan, "backend",
                                                     Category::Renderer};
    SwitchableSetting<u32> vulkan_device{linkage, 0, "vulkan_device", Category::Renderer, 4};
    // Derived from resolution_setup and therefore without key, category or linkage. It changes
    // only when it is refilled, so a new resolution_setup reaches the renderer through
    // UpdateRescalingInfo.
    ResolutionScalingInfo resolution_info{};
    // The default Res1X matches the initial content of resolution_info, so the two agree before
    // the first UpdateRescalingInfo.
    SwitchableSetting<ResolutionSetup> resolution_setup{linkage, ResolutionSetup::Res1X,
                                                        "resolution_setup", Category::Renderer};
    // The GPU start-up can replace the choice. Fifo is a sound default for Vulkan, where the FIFO
    // present mode is the one that an implementation has to support.
    SwitchableSetting<VSyncMode, true> use_vsync{
        linkage, VSyncMode::Fifo, "use_vsync", Category::Renderer, 4, true, true};
    SwitchableSetting<ScalingFilter> scaling_filter{
        linkage, ScalingFilter::Bilinear, "scaling_filter", Category::Renderer, 0, true, true};
    SwitchableSetting<s32, true> fsr_sharpening_slider{
        linkage, 25, 0, 200, "fsr_sharpening_slider", Category::Renderer, 21, true, true};
    SwitchableSetting<AspectRatio, true> aspect_ratio{
        linkage, AspectRatio::R16_9, "aspect_ratio", Category::Renderer, 0, true, true};
    SwitchableSetting<AntiAliasing> anti_aliasing{
        linkage, AntiAliasing::None, "anti_aliasing", Category::Renderer, 0, true, true};
    // The GPU start-up can overwrite this, so read it after start-up to learn the mode in use. The
    // access is atomic because other threads may read it meanwhile.
    SwitchableSetting<bool> use_asynchronous_gpu_emulation{
        linkage, true, "use_asynchronous_gpu_emulation", Category::Renderer};
    SwitchableSetting<FullscreenMode, true> fullscreen_mode{
        linkage, FullscreenMode::Exclusive, "fullscreen_mode", Category::Renderer, 0, true, true};
    // Background colour, one byte per channel. The type itself spans 0 to 255, so no separate
    // limits are passed; the three defaults of 0 give black.
    SwitchableSetting<u8> bg_red{linkage, 0, "bg_red", Category::Renderer, 0, true, true};
    SwitchableSetting<u8> bg_green{linkage, 0, "bg_green", Category::Renderer, 0, true, true};
    SwitchableSetting<u8> bg_blue{linkage, 0, "bg_blue", Category::Renderer, 0, true, true};
    // The chosen accuracy. The renderer's question IsGPULevelHigh is answered from
    // current_gpu_accuracy instead, so a change made here stays unseen by that query until
    // UpdateGPUAccuracy runs.
    SwitchableSetting<GpuAccuracy, true> gpu_accuracy{
        linkage, GpuAccuracy::High, "gpu_accuracy", Category::RendererAdvanced, 0, true, true};
    // Snapshot taken by UpdateGPUAccuracy, a bare atomic without key or linkage. It starts at High
    // like gpu_accuracy, so both agree before the first update; if one default changes, the other
    // has to follow.
    Common::RelaxedAtomic<GpuAccuracy> current_gpu_accuracy{GpuAccuracy::High};
    SwitchableSetting<DmaAccuracy, true> dma_accuracy{
        linkage, DmaAccuracy::Default, "dma_accuracy", Category::RendererAdvanced, 0, true, true};
    SwitchableSetting<GpuFenceBehavior, true> gpu_fence_behavior{linkage,
                                                                 GpuFenceBehavior::Default,
                                                                 "gpu_fence_behavior",
                                                                 Category::RendererAdvanced,
                                                                 0,
                                                                 true,
                                                                 true};
    SwitchableSetting<VramUsageMode, true> vram_usage_mode{
        linkage, VramUsageMode::Conservative, "vram_usage_mode", Category::RendererAdvanced};
    SwitchableSetting<NvdecEmulation> nvdec_emulation{
        linkage, NvdecEmulation::Gpu, "nvdec_emulation", Category::RendererAdvanced};
    SwitchableSetting<AnisotropyMode, true> max_anisotropy{
        linkage, AnisotropyMode::Automatic, "max_anisotropy", Category::RendererAdvanced};
    SwitchableSetting<AstcDecodeMode, true> accelerate_astc{
        linkage, AstcDecodeMode::Gpu, "accelerate_astc", Category::RendererAdvanced};
    SwitchableSetting<FramePacingMode, true> frame_pacing_mode{linkage,
                                                               FramePacingMode::Target_Auto,
                                                               "frame_pacing_mode",
                                                               Category::RendererAdvanced,
                                                               0,
                                                               true,
                                                               true};
    SwitchableSetting<AstcDecompression, true> astc_decompression{
        linkage, AstcDecompression::Uncompressed, "astc_decompression", Category::RendererAdvanced};
    SwitchableSetting<bool> sync_memory_operations{
        linkage, false, "sync_memory_operations", Category::RendererAdvanced, 0, true, true};
    SwitchableSetting<bool> force_max_clock{linkage, false, "force_max_clock",
                                            Category::RendererAdvanced};
    SwitchableSetting<bool> use_disk_shader_cache{linkage, true, "use_disk_shader_cache",
                                                  Category::RendererAdvanced};
    SwitchableSetting<bool> use_vulkan_driver_pipeline_cache{
        linkage, true, "use_vulkan_driver_pipeline_cache", Category::RendererAdvanced};
    SwitchableSetting<bool> enable_compute_pipelines{linkage, false, "enable_compute_pipelines",
                                                     Category::RendererAdvanced};
    SwitchableSetting<bool> use_video_framerate{linkage, false, "use_video_framerate",
                                                Category::RendererAdvanced};
    SwitchableSetting<bool> use_reactive_flushing{linkage, true, "use_reactive_flushing",
                                                  Category::RendererAdvanced};
    SwitchableSetting<bool> barrier_feedback_loops{linkage, true, "barrier_feedback_loops",
                                                   Category::RendererAdvanced};
    SwitchableSetting<bool> enable_buffer_history{
        linkage, false, "enable_buffer_history", Category::RendererAdvanced, 0, true, true};
    // Not linked to fast_gpu_time: its address is not passed there, unlike use_speed_limit to
    // speed_limit. Code that reads the level has to test this switch itself.
    SwitchableSetting<bool> use_fast_gpu_time{
        linkage, true, "use_fast_gpu_time", Category::RendererHacks, 0, true, true};
    SwitchableSetting<GpuOverclock> fast_gpu_time{
        linkage, GpuOverclock::Medium, "fast_gpu_time", Category::RendererHacks, 0, true, true};
    SwitchableSetting<bool> skip_cpu_inner_invalidation{
        linkage, false, "skip_cpu_inner_invalidation", Category::RendererHacks, 0, true, true};
    SwitchableSetting<bool> async_presentation{linkage, false, "async_presentation",
                                               Category::RendererHacks};
    SwitchableSetting<bool> fix_bloom_effects{linkage, false, "fix_bloom_effects",
                                              Category::RendererHacks};
    SwitchableSetting<bool> emulate_bgr565{linkage, false, "emulate_bgr565",
                                           Category::RendererHacks};
    SwitchableSetting<bool> rescale_hack{linkage, false, "rescale_hack", Category::RendererHacks};
    SwitchableSetting<bool> enable_gpu_buffer_readback{
        linkage, false, "enable_gpu_buffer_readback", Category::RendererAdvanced, 0, true, true};
    SwitchableSetting<bool> use_asynchronous_shaders{linkage, false, "use_asynchronous_shaders",
                                                     Category::RendererHacks};
    // The Vulkan start-up can change this, so the value before start-up is only a wish and the
    // value afterwards is the one to act on.
    SwitchableSetting<bool> use_graphics_pipeline_library{
        linkage, false, "use_graphics_pipeline_library", Category::RendererExtensions};
    SwitchableSetting<GpuUnswizzleSize> gpu_unswizzle_texture_size{
        linkage, GpuUnswizzleSize::Large, "gpu_unswizzle_texture_size", Category::RendererHacks};
    SwitchableSetting<GpuUnswizzle> gpu_unswizzle_stream_size{
        linkage, GpuUnswizzle::Medium, "gpu_unswizzle_stream_size", Category::RendererHacks};
    SwitchableSetting<GpuUnswizzleChunk> gpu_unswizzle_chunk_size{
        linkage, GpuUnswizzleChunk::Medium, "gpu_unswizzle_chunk_size", Category::RendererHacks};
    // Declared after the three gpu_unswizzle sizes and not passed to them, so they keep their
    // values whether this is on or off. Code that uses a size has to ask this switch separately.
    SwitchableSetting<bool> gpu_unswizzle_enabled{linkage, false, "gpu_unswizzle_enabled",
                                                  Category::RendererHacks};
    SwitchableSetting<ExtendedDynamicState> dyna_state{linkage, ExtendedDynamicState::EDS2,
                                                       "dyna_state", Category::RendererExtensions};
    // A whole number from 0 to 100, whereas Vulkan's minSampleShading runs from 0.0 to 1.0; a
    // value handed on to it needs a division in floating point, so that 50 becomes 0.5 and not 0.
    SwitchableSetting<u32, true> sample_shading_fraction{
        linkage, 0, 0, 100, "sample_shading_fraction", Category::RendererExtensions, 5};
    // Separate from dyna_state because Vulkan offers dynamic vertex input as an extension of its
    // own, which a driver may have or lack independently of the extended dynamic state levels.
    SwitchableSetting<bool> vertex_input_dynamic_state{linkage, true, "vertex_input_dynamic_state",
                                                       Category::RendererExtensions};
    Setting<bool> debug{linkage, false, "debug", Category::RendererDebug};
    Setting<bool> shader_feedback{linkage, false, "shader_feedback", Category::RendererDebug};
    Setting<bool> nsight_aftermath{linkage, false, "nsight_aftermath", Category::RendererDebug};
    // A negative switch: false, the default, leaves the loop checks in place, and true takes them
    // out.
    Setting<bool> disable_shader_loop_safety_checks{
        linkage, false, "disable_shader_loop_safety_checks", Category::RendererDebug};
    Setting<bool> renderdoc_hotkey{linkage, false, "renderdoc_hotkey", Category::RendererDebug};
    SwitchableSetting<bool> disable_buffer_reorder{
        linkage, false, "disable_buffer_reorder", Category::RendererDebug, 0, true, true};
    SwitchableSetting<Language, true> language_index{linkage, Language::EnglishAmerican,
                                                     "language_index", Category::System};
    SwitchableSetting<Region, true> region_index{linkage, Region::Usa, "region_index",
                                                 Category::System};
    // An index into the zone table. GetTimeZoneString turns it into a name: Auto yields the zone
    // of the host, and an index past the table yields an empty text.
    SwitchableSetting<TimeZone, true> time_zone_index{linkage, TimeZone::Auto, "time_zone_index",
                                                      Category::System};
    Setting<u32> serial_battery{linkage, 0, "serial_battery", Category::Debugging};
    Setting<u32> serial_unit{linkage, 0, "serial_unit", Category::Debugging};
    // Switch for custom_rtc, declared first because its address is passed there. custom_rtc_offset
    // does not receive it.
    SwitchableSetting<bool> custom_rtc_enabled{
        linkage, false, "custom_rtc_enabled", Category::System, 7, true, true};
    SwitchableSetting<s64> custom_rtc{linkage, 0,     "custom_rtc", Category::System,
                                      1,       false, true,         &custom_rtc_enabled};
    // The limits are those of s64 itself, so the range excludes nothing and negative offsets are
    // allowed. Code that adds the offset to a time has to mind overflow, which is undefined for
    // signed integers.
    SwitchableSetting<s64, true> custom_rtc_offset{linkage,
                                                   0,
                                                   std::numeric_limits<s64>::min(),
                                                   std::numeric_limits<s64>::max(),
                                                   "custom_rtc_offset",
                                                   Category::System,
                                                   6,
                                                   true,
                                                   true};
    // Tells whether a seed is set, so no seed value has to be reserved to mean "none": with this
    // on, 0 in rng_seed is a seed like 1 or 2.
    SwitchableSetting<bool> rng_seed_enabled{
        linkage, false, "rng_seed_enabled", Category::System, 7, true, true};
    SwitchableSetting<u32> rng_seed{linkage, 0,    "rng_seed", Category::System,
                                    2,       true, true,       &rng_seed_enabled};
    Setting<std::string> device_name{linkage, "zunt", "device_name", Category::System,
                                     0,       true,   true};
    Setting<s32> current_user{linkage, 0, "current_user", Category::System};
    // An enum despite the name that reads like a flag. Compare it with ConsoleMode::Docked or call
    // IsDockedMode; a test for non-zero would depend on how the enumerators are numbered.
    SwitchableSetting<ConsoleMode> use_docked_mode{
        linkage, ConsoleMode::Docked, "use_docked_mode", Category::System, 8, true, true};
    // Ten entries, so valid indices are 0 to 9. It is an InputSetting and receives no linkage, so
    // it is not tied to the restore functions there the way the settings built with linkage can
    // be.
    InputSetting<std::array<PlayerInput, 10>> player_inputs{};
    Setting<bool> enable_raw_input{linkage, false, "enable_raw_input", Category::Controls,
                                   0,       false};
    Setting<bool> controller_navigation{linkage, true, "controller_navigation", Category::Controls};
    Setting<s32> navigation_repeat_delay{linkage, 500, "navigation_repeat_delay",
                                         Category::Controls};
    Setting<s32> navigation_repeat_interval{linkage, 150, "navigation_repeat_interval",
                                            Category::Controls};
    Setting<f32> navigation_deadzone{linkage, 0.5f, "navigation_deadzone", Category::Controls};
    Setting<bool> enable_joycon_driver{linkage, true, "enable_joycon_driver", Category::Controls};
    Setting<bool> enable_procon_driver{linkage, false, "enable_procon_driver", Category::Controls};
    SwitchableSetting<bool> vibration_enabled{linkage, true, "vibration_enabled",
                                              Category::Controls};
    SwitchableSetting<bool> enable_accurate_vibrations{linkage, false, "enable_accurate_vibrations",
                                                       Category::Controls};
    SwitchableSetting<bool> motion_enabled{linkage, true, "motion_enabled", Category::Controls};
    // Host and port joined by a colon in one text; the default names the local machine.
    // enable_udp_controller is the separate switch and is off by default, so a filled text does
    // not mean that the input is in use.
    Setting<std::string> udp_input_servers{linkage, "127.0.0.1:26760", "udp_input_servers",
                                           Category::Controls};
    Setting<bool> enable_udp_controller{linkage, false, "enable_udp_controller",
                                        Category::Controls};
    Setting<bool> pause_tas_on_load{linkage, true, "pause_tas_on_load", Category::Controls};
    Setting<bool> tas_enable{linkage, false, "tas_enable", Category::Controls};
    Setting<bool> tas_loop{linkage, false, "tas_loop", Category::Controls};
    Setting<bool> tas_show_recording_dialog{linkage, true, "tas_show_recording_dialog",
                                            Category::Controls};
    Setting<bool> mouse_panning{linkage, false, "mouse_panning", Category::Controls, 0, false};
    // The lower limit is 1 for the sensitivities, as a factor of 0 would cancel the movement
    // altogether. The upper limit 100 lies well below the 255 that u8 can hold, so the limits and
    // not the type bound the value.
    Setting<u8, true> mouse_panning_sensitivity{
        linkage, 50, 1, 100, "mouse_panning_sensitivity", Category::Controls};
    Setting<bool> mouse_enabled{linkage, false, "mouse_enabled", Category::Controls};
    Setting<u8, true> mouse_panning_x_sensitivity{
        linkage, 50, 1, 100, "mouse_panning_x_sensitivity", Category::Controls};
    Setting<u8, true> mouse_panning_y_sensitivity{
        linkage, 50, 1, 100, "mouse_panning_y_sensitivity", Category::Controls};
    // Here and in the two decay settings below, 0 is within the range, unlike for the
    // sensitivities, so code must not divide by these values unchecked.
    Setting<u8, true> mouse_panning_deadzone_counterweight{
        linkage, 20, 0, 100, "mouse_panning_deadzone_counterweight", Category::Controls};
    Setting<u8, true> mouse_panning_decay_strength{
        linkage, 18, 0, 100, "mouse_panning_decay_strength", Category::Controls};
    Setting<u8, true> mouse_panning_min_decay{
        linkage, 6, 0, 100, "mouse_panning_min_decay", Category::Controls};
    Setting<bool> emulate_analog_keyboard{linkage, false, "emulate_analog_keyboard",
                                          Category::Controls};
    Setting<bool> keyboard_enabled{linkage, false, "keyboard_enabled", Category::Controls};
    Setting<bool> debug_pad_enabled{linkage, false, "debug_pad_enabled", Category::Controls};
    // A plain record without key or linkage, so code that walks the linkage does not meet it. The
    // same goes for touch_input below. debug_pad_enabled is kept apart, so the mapping survives
    // while the pad is off.
    DebugPadInputs debug_pad_inputs{};
    TouchInput touch_input{};
    // Packs four numbers into one text as name:value pairs parted by commas. The default spans x
    // from 100 to 1800 and y from 50 to 850, an area 1700 wide and 800 high.
    Setting<std::string> touch_device{linkage, "min_x:100,min_y:50,max_x:1800,max_y:850",
                                      "touch_device", Category::Controls};
    // Selects an entry of touch_from_button_maps by index. That list starts out empty, so even the
    // default 0 is out of range until a map has been added; compare with the size before use.
    Setting<u32> touch_from_button_map{linkage, 0, "touch_from_button_map", Category::Controls};
    // A plain vector, outside the members that may be read while another thread changes them.
    // Adding an entry can reallocate the storage and end references to the others.
    std::vector<TouchFromButtonMap> touch_from_button_maps{};
    Setting<bool> enable_ring_controller{linkage, true, "enable_ring_controller",
                                         Category::Controls};
    std::string ring_controller_input{};
    Setting<bool> enable_ir_sensor{linkage, false, "enable_ir_sensor", Category::Controls};
    Setting<std::string> ir_sensor_device{linkage, "auto", "ir_sensor_device", Category::Controls};
    Setting<bool> random_amiibo_id{linkage, false, "random_amiibo_id", Category::Controls};
    Setting<bool> use_virtual_sd{linkage, true, "use_virtual_sd", Category::DataStorage};
    Setting<bool> gamecard_inserted{linkage, false, "gamecard_inserted", Category::DataStorage};
    Setting<bool> gamecard_current_game{linkage, false, "gamecard_current_game",
                                        Category::DataStorage};
    Setting<std::string> gamecard_path{linkage, "", "gamecard_path", Category::DataStorage};
    Setting<u32> application_version_override{linkage, 0, "application_version_override",
                                              Category::System};
    Setting<std::string> application_display_version_override{
        linkage, "", "application_display_version_override", Category::System};
    Setting<bool> ext_content_from_game_dirs{linkage, true, "ext_content_from_game_dirs",
                                             Category::DataStorage};
    // A list without key or linkage. ext_content_from_game_dirs is a separate switch and does not
    // add entries here by itself.
    std::vector<std::string> ext_content_dirs{};
    Setting<bool> use_gdbstub{linkage, false, "use_gdbstub", Category::Debugging};
    // u16 spans the full range of port numbers, so no limits are passed. The number is kept
    // independently of use_gdbstub, which is off by default.
    Setting<u16> gdbstub_port{linkage, 6543, "gdbstub_port", Category::Debugging};
    SwitchableSetting<std::string> program_args{linkage, "", "program_args", Category::System};
    Setting<bool> dump_exefs{linkage, false, "dump_exefs", Category::Debugging};
    Setting<bool> dump_nso{linkage, false, "dump_nso", Category::Debugging};
    Setting<bool> dump_guest_shaders{
        linkage, false, "dump_guest_shaders", Category::DebuggingGraphics, 0, false};
    Setting<bool> dump_macros{linkage, false, "dump_macros", Category::DebuggingGraphics, 0, false};
    Setting<bool> enable_fs_access_log{linkage, false, "enable_fs_access_log", Category::Debugging};
    Setting<bool> reporting_services{linkage, false, "reporting_services", Category::Debugging,
                                     0,       false};
    Setting<bool> quest_flag{linkage, false, "quest_flag", Category::Debugging};
    // A negative switch like disable_macro_hle: false leaves the feature enabled. The two are
    // independent, so all four combinations can occur.
    Setting<bool> disable_macro_jit{linkage, false, "disable_macro_jit",
                                    Category::DebuggingGraphics};
    Setting<bool> disable_macro_hle{linkage, false, "disable_macro_hle",
                                    Category::DebuggingGraphics};
    Setting<bool> extended_logging{linkage, false, "extended_logging", Category::Debugging,
                                   0,       false};
    Setting<bool> use_debug_asserts{linkage, false, "use_debug_asserts", Category::Debugging};
    Setting<bool> use_auto_stub{linkage, false, "use_auto_stub", Category::Debugging};
    Setting<bool> enable_all_controllers{linkage, false, "enable_all_controllers",
                                         Category::Debugging};
    Setting<bool> perform_vulkan_check{linkage, true, "perform_vulkan_check", Category::Debugging};
    Setting<bool> disable_web_applet{linkage, true, "disable_web_applet", Category::Debugging};
    Setting<bool> cpu_debug_mode{linkage, false, "cpu_debug_mode", Category::Debugging};
    Setting<bool> dump_shaders{linkage, false, "dump_shaders", Category::DebuggingGraphics};
    Setting<bool> log_async{linkage, true, "log_async", Category::Miscellaneous};
    Setting<bool> enable_gamemode{linkage, false, "enable_gamemode", Category::Miscellaneous};
    Setting<bool> optimize_spirv_output{linkage, false, "optimize_spirv_output",
                                        Category::Renderer};
    // Off by default, while several of the gpu_log switches below default to true. A true switch
    // alone therefore does not show that GPU logging is on; the level has to be read too.
    Setting<GpuLogLevel> gpu_log_level{linkage, GpuLogLevel::Off, "gpu_log_level",
                                       Category::Debugging};
    Setting<bool> gpu_log_vulkan_calls{linkage, true, "gpu_log_vulkan_calls", Category::Debugging};
    Setting<bool> gpu_log_shader_dumps{linkage, false, "gpu_log_shader_dumps", Category::Debugging};
    Setting<bool> gpu_log_memory_tracking{linkage, true, "gpu_log_memory_tracking",
                                          Category::Debugging};
    Setting<bool> gpu_log_driver_debug{linkage, true, "gpu_log_driver_debug", Category::Debugging};
    Setting<s32> gpu_log_ring_buffer_size{linkage, 512, "gpu_log_ring_buffer_size",
                                          Category::Debugging};
    // Sixteen independent bits, which is why the limits are those of u16. getDebugKnobAt takes the
    // index modulo 16: with the value 5 (binary 101), indices 0 and 2 give true and 1 gives false,
    // while 18 wraps to 2 and gives true.
    SwitchableSetting<u16, true> debug_knobs{
        linkage, 0, 0, 65535, "debug_knobs", Category::Debugging, 6, true, true};
    // Pairs of log class and lowest level, where the star stands for every class. LogSettings
    // writes at Info in class Config, so a stricter level for that class hides its output.
    Setting<std::string> log_filter{linkage, "*:Info", "log_filter", Category::Miscellaneous};
    Setting<bool> flush_line{linkage, false, "flush_line", Category::Miscellaneous, 0, true, true};
    Setting<bool> censor_username{linkage, true, "censor_username", Category::Miscellaneous};
    Setting<bool> first_launch{linkage, true, "first_launch", Category::Miscellaneous};
    Setting<std::string> network_interface{linkage, "", "network_interface", Category::Network};
    SwitchableSetting<bool> airplane_mode{linkage, false, "airplane_mode", Category::Network};
    Setting<std::string> network_replacement_host{linkage, "", "network_replacement_host",
                                                  Category::Network};
    Setting<bool> enable_corvane{linkage, false, "enable_corvane", Category::Network};
    Setting<std::string> corvane_server_ip{linkage, "192.0.2.1", "corvane_server_ip",
                                           Category::Network};
    Setting<std::string> corvane_nat_ip{linkage, "192.0.2.2", "corvane_nat_ip", Category::Network};
    Setting<std::string> corvane_pid{linkage, "", "corvane_pid", Category::Network};
    // On by default although enable_corvane is off, so this value says nothing about whether the
    // feature runs; both have to be tested.
    Setting<bool> corvane_cloud_sync_enabled{linkage, true, "corvane_cloud_sync_enabled",
                                             Category::Network};
    Setting<bool> update_check_startup{linkage, true, "update_check_startup",
                                       Category::Miscellaneous};
    Setting<std::string> update_repo_override{linkage, "", "update_repo_override",
                                              Category::Miscellaneous};
    Setting<std::string> update_api_host{linkage, "", "update_api_host", Category::Miscellaneous};
    Setting<std::string> update_api_path{linkage, "", "update_api_path", Category::Miscellaneous};
    Setting<std::string> update_website{linkage, "", "update_website", Category::Miscellaneous};
    Setting<std::string> update_extra_sources{linkage, "", "update_extra_sources",
                                              Category::Miscellaneous};
    Setting<std::string> web_api_url{linkage, "services.zunt.invalid", "web_api_url",
                                     Category::WebService};
    Setting<std::string> zunt_username{linkage, "zunt", "zunt_username", Category::WebService};
    Setting<std::string> zunt_token{linkage, "", "zunt_token", Category::WebService};
    // Lists of names keyed by a 64-bit id. A missing id means that nothing is listed for it. Look
    // entries up with find(), because operator[] inserts an empty list for an unknown id and so
    // changes the map.
    std::map<u64, std::vector<std::string>> disabled_add_ons{};
};

// The one registry of the process.
extern Values values;

// Returns every switchable setting to its global value, unless a program
// is running (is_powered_on); per-game values are kept.
void RestoreGlobalState(bool is_powered_on);

// Native code execution is on (SetNceEnabled).
extern Common::RelaxedAtomic<bool> is_nce_enabled;
// Id of the running program; 0 until set.
extern Common::RelaxedAtomic<u64> current_program_id;

// Queries. "Effective" is the value in force: the per-game value of a
// switchable setting that has one, else the global value.

// Bit (i mod 16) of debug_knobs.
bool getDebugKnobAt(u8 i);
// The GPU accuracy snapshot (UpdateGPUAccuracy) is High.
bool IsGPULevelHigh();
// Reads dma_accuracy, which has no snapshot member like current_gpu_accuracy. UpdateGPUAccuracy is
// therefore not what brings a change of the DMA level into effect.
bool IsDMALevelDefault();
bool IsDMALevelSafe();
bool IsGPUFenceBehaviorDefault();
bool IsGPUFenceBehaviorBalanced();
bool IsGPUFenceBehaviorAccurate();
bool IsGPUFenceBehaviorStrict();
// Fast memory by CPU accuracy: Debugging and Unsafe defer to their own
// switches, every other accuracy has it on.
bool IsFastmemEnabled();
// Reports the flag that SetNceEnabled last stored, not cpu_backend, so the answer is meaningful
// only once that function has run for the program.
bool IsNceEnabled();
// Gives the id last passed to SetCurrentProgramID. Before the first such call it is 0, so callers
// must not take 0 for a real program.
u64 GetCurrentProgramID();
bool IsDockedMode();
// The renderer is one of the OpenGL variants.
bool IsOpenGL();
// Output volume factor: 0 when muted, else volume over its default.
f32 Volume();
// Speed limit in percent for the current speed mode.
u16 SpeedLimit();
// Name of a time zone; Auto gives the host's zone, an index past the
// table an empty text after a failed check.
std::string GetTimeZoneString(TimeZone time_zone);

// Updates of the derived values.
void UpdateGPUAccuracy();
// Refills resolution_info from the resolution setup by way of TranslateResolutionInfo. Call it
// after resolution_setup has changed; RestoreGlobalState does not call it itself.
void UpdateRescalingInfo();
// Fills the scaling record of a resolution setup; any other value is an
// unreachable path.
void TranslateResolutionInfo(ResolutionSetup setup, ResolutionScalingInfo& info);
// The argument is the width of the program's address space, not the wanted state: 39 bits cover
// 2^39 bytes, or 512 GiB. Passing true is thus no promise that IsNceEnabled will return true.
void SetNceEnabled(bool is_39bit);
// Stores the id atomically, so other threads may call GetCurrentProgramID meanwhile. They may see
// the former id for a moment, because the store is relaxed and orders nothing else.
void SetCurrentProgramID(u64 program_id);

// Speed modes. Turbo and Slow switch the speed limiter on.
void SetSpeedMode(const SpeedMode& mode);
// Inverts the speed limiter and returns to Standard.
void ToggleStandardMode();
// Turbo depends on the limiter being on: its limit is a cap, by default 200 percent, and without
// the limiter nothing would hold the speed there.
void ToggleTurboMode();
// Slow needs the limiter even more, as the limit is what produces the slowdown: with the default
// 50 and the limiter off, the program would run on at full speed.
void ToggleSlowMode();

// Writes every setting (modified ones first) and the data folders to the
// log at Info in class Config.
void LogSettings();

} // namespace Settings
