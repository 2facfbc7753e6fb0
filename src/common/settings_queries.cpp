// Queries on the registry and the values derived from it.
#include <mutex>

#include "common/assert.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "common/time_zone.h"

namespace Settings {

Common::RelaxedAtomic<bool> is_nce_enabled{false};
Common::RelaxedAtomic<u64> current_program_id{0};

namespace {

// Serialises the speed-mode switches, each of which reads and then writes
// two settings.
std::mutex speed_mode_mutex;

void SetSpeedModeLocked(SpeedMode mode) {
    values.current_speed_mode.SetValue(mode);
    if (mode == SpeedMode::Turbo || mode == SpeedMode::Slow) {
        values.use_speed_limit.SetValue(true);
    }
}

} // namespace

bool getDebugKnobAt(u8 i) {
    return ((values.debug_knobs.GetValue() >> (i % 16)) & 1) != 0;
}

bool IsGPULevelHigh() {
    return values.current_gpu_accuracy == GpuAccuracy::High;
}

bool IsDMALevelDefault() {
    return values.dma_accuracy.GetValue() == DmaAccuracy::Default;
}

bool IsDMALevelSafe() {
    return values.dma_accuracy.GetValue() == DmaAccuracy::Safe;
}

bool IsGPUFenceBehaviorDefault() {
    return values.gpu_fence_behavior.GetValue() == GpuFenceBehavior::Default;
}

bool IsGPUFenceBehaviorBalanced() {
    return values.gpu_fence_behavior.GetValue() == GpuFenceBehavior::Balanced;
}

bool IsGPUFenceBehaviorAccurate() {
    return values.gpu_fence_behavior.GetValue() == GpuFenceBehavior::Accurate;
}

bool IsGPUFenceBehaviorStrict() {
    return values.gpu_fence_behavior.GetValue() == GpuFenceBehavior::Strict;
}

bool IsFastmemEnabled() {
    switch (values.cpu_accuracy.GetValue()) {
    case CpuAccuracy::Debugging:
        return values.cpuopt_fastmem.GetValue();
    case CpuAccuracy::Unsafe:
        return values.cpuopt_unsafe_host_mmu.GetValue();
    default:
        return true;
    }
}

bool IsNceEnabled() {
    return is_nce_enabled;
}

u64 GetCurrentProgramID() {
    return current_program_id;
}

bool IsDockedMode() {
    return values.use_docked_mode.GetValue() == ConsoleMode::Docked;
}

bool IsOpenGL() {
    const RendererBackend backend = values.backend.GetValue();
    return backend == RendererBackend::OpenGL_GLSL || backend == RendererBackend::OpenGL_GLASM ||
           backend == RendererBackend::OpenGL_SPIRV;
}

f32 Volume() {
    if (values.audio_muted.GetValue()) {
        return 0.0f;
    }
    return static_cast<f32>(values.volume.GetValue()) /
           static_cast<f32>(values.volume.GetDefault());
}

u16 SpeedLimit() {
    switch (values.current_speed_mode.GetValue()) {
    case SpeedMode::Standard:
        return values.speed_limit.GetValue();
    case SpeedMode::Turbo:
        return values.turbo_speed_limit.GetValue();
    case SpeedMode::Slow:
        return values.slow_speed_limit.GetValue();
    }
    UNIMPLEMENTED();
    return 100;
}

std::string GetTimeZoneString(TimeZone time_zone) {
    const auto time_zone_index = static_cast<std::size_t>(time_zone);
    const bool known = time_zone_index < Common::TimeZone::GetTimeZoneStrings().size();
    ASSERT(time_zone_index < Common::TimeZone::GetTimeZoneStrings().size());
    if (!known) {
        return {};
    }
    if (time_zone == TimeZone::Auto) {
        return Common::TimeZone::FindSystemTimeZone();
    }
    return Common::TimeZone::GetTimeZoneStrings()[time_zone_index];
}

void UpdateGPUAccuracy() {
    values.current_gpu_accuracy = values.gpu_accuracy.GetValue();
}

void UpdateRescalingInfo() {
    TranslateResolutionInfo(values.resolution_setup.GetValue(), values.resolution_info);
}

void TranslateResolutionInfo(ResolutionSetup setup, ResolutionScalingInfo& info) {
    struct Scale {
        u32 up_scale;
        u32 down_shift;
    };
    info.downscale = false;
    Scale scale{};
    switch (setup) {
    case ResolutionSetup::Res1_4X:
        scale = {1, 2};
        break;
    case ResolutionSetup::Res1_2X:
        scale = {1, 1};
        break;
    case ResolutionSetup::Res3_4X:
        scale = {3, 2};
        break;
    case ResolutionSetup::Res1X:
        scale = {1, 0};
        break;
    case ResolutionSetup::Res5_4X:
        scale = {5, 2};
        break;
    case ResolutionSetup::Res3_2X:
        scale = {3, 1};
        break;
    case ResolutionSetup::Res2X:
        scale = {2, 0};
        break;
    case ResolutionSetup::Res3X:
        scale = {3, 0};
        break;
    case ResolutionSetup::Res4X:
        scale = {4, 0};
        break;
    case ResolutionSetup::Res5X:
        scale = {5, 0};
        break;
    case ResolutionSetup::Res6X:
        scale = {6, 0};
        break;
    case ResolutionSetup::Res7X:
        scale = {7, 0};
        break;
    case ResolutionSetup::Res8X:
        scale = {8, 0};
        break;
    default:
        UNREACHABLE();
    }
    const f32 divisor = static_cast<f32>(1u << scale.down_shift);
    const f32 up_factor = static_cast<f32>(scale.up_scale) / divisor;
    info.up_scale = scale.up_scale;
    info.down_shift = scale.down_shift;
    info.up_factor = up_factor;
    info.down_factor = divisor / static_cast<f32>(scale.up_scale);
    info.active = up_factor != 1.0f;
    info.downscale = up_factor < 1.0f;
}

void SetNceEnabled(bool is_39bit) {
    const bool nce = values.cpu_backend.GetValue() == CpuBackend::Nce;
    if (nce) {
        if (!IsFastmemEnabled()) {
            LOG_WARNING(Common, "Fastmem is required to natively execute code in a performant "
                                "manner, falling back to Jit");
        }
        if (!is_39bit) {
            LOG_WARNING(Common,
                        "Program does not utilize 39-bit address space, unable to natively "
                        "execute code");
        }
    }
    is_nce_enabled = IsFastmemEnabled() && nce && is_39bit;
}

void SetCurrentProgramID(u64 program_id) {
    current_program_id = program_id;
}

void SetSpeedMode(const SpeedMode& mode) {
    std::scoped_lock lock{speed_mode_mutex};
    SetSpeedModeLocked(mode);
}

void ToggleStandardMode() {
    std::scoped_lock lock{speed_mode_mutex};
    values.use_speed_limit.SetValue(!values.use_speed_limit.GetValue());
    SetSpeedModeLocked(SpeedMode::Standard);
}

void ToggleTurboMode() {
    std::scoped_lock lock{speed_mode_mutex};
    const bool turbo = values.current_speed_mode.GetValue() == SpeedMode::Turbo;
    SetSpeedModeLocked(turbo ? SpeedMode::Standard : SpeedMode::Turbo);
}

void ToggleSlowMode() {
    std::scoped_lock lock{speed_mode_mutex};
    const bool slow = values.current_speed_mode.GetValue() == SpeedMode::Slow;
    SetSpeedModeLocked(slow ? SpeedMode::Standard : SpeedMode::Slow);
}

} // namespace Settings
