// Every setting class the registry and its users may name. The classes
// are built once, in settings_setting.cpp, and only referred to elsewhere.
#pragma once

#include <string>

#include "common/settings_setting.h"

// X(class) for each class; a class name holds a comma, so X takes it
// whole through __VA_ARGS__.
#define ZUNT_SETTING_CLASSES(X) \
    X(Setting<bool, false>) \
    X(Setting<u8, false>) \
    X(Setting<u16, false>) \
    X(Setting<u32, false>) \
    X(Setting<s32, false>) \
    X(Setting<s64, false>) \
    X(Setting<f32, false>) \
    X(Setting<std::string, false>) \
    X(Setting<CpuClock, false>) \
    X(Setting<NvdecEmulation, false>) \
    X(Setting<ResolutionSetup, false>) \
    X(Setting<ScalingFilter, false>) \
    X(Setting<AntiAliasing, false>) \
    X(Setting<ConsoleMode, false>) \
    X(Setting<AppletMode, false>) \
    X(Setting<GpuOverclock, false>) \
    X(Setting<GpuUnswizzleSize, false>) \
    X(Setting<GpuUnswizzle, false>) \
    X(Setting<GpuUnswizzleChunk, false>) \
    X(Setting<ExtendedDynamicState, false>) \
    X(Setting<AudioEngine, false>) \
    X(Setting<GpuLogLevel, false>) \
    X(Setting<SpeedMode, false>) \
    X(Setting<u8, true>) \
    X(Setting<u16, true>) \
    X(Setting<u32, true>) \
    X(Setting<s32, true>) \
    X(Setting<s64, true>) \
    X(Setting<AudioMode, true>) \
    X(Setting<Language, true>) \
    X(Setting<Region, true>) \
    X(Setting<TimeZone, true>) \
    X(Setting<AnisotropyMode, true>) \
    X(Setting<AstcDecodeMode, true>) \
    X(Setting<AstcDecompression, true>) \
    X(Setting<FramePacingMode, true>) \
    X(Setting<VSyncMode, true>) \
    X(Setting<VramUsageMode, true>) \
    X(Setting<RendererBackend, true>) \
    X(Setting<GpuAccuracy, true>) \
    X(Setting<DmaAccuracy, true>) \
    X(Setting<GpuFenceBehavior, true>) \
    X(Setting<CpuBackend, true>) \
    X(Setting<CpuAccuracy, true>) \
    X(Setting<MemoryLayout, true>) \
    X(Setting<ConfirmStop, true>) \
    X(Setting<FullscreenMode, true>) \
    X(Setting<AspectRatio, true>) \
    X(Setting<SpirvOptimizeMode, true>) \
    X(SwitchableSetting<bool, false>) \
    X(SwitchableSetting<u8, false>) \
    X(SwitchableSetting<u32, false>) \
    X(SwitchableSetting<s32, false>) \
    X(SwitchableSetting<s64, false>) \
    X(SwitchableSetting<std::string, false>) \
    X(SwitchableSetting<CpuClock, false>) \
    X(SwitchableSetting<NvdecEmulation, false>) \
    X(SwitchableSetting<ResolutionSetup, false>) \
    X(SwitchableSetting<ScalingFilter, false>) \
    X(SwitchableSetting<AntiAliasing, false>) \
    X(SwitchableSetting<ConsoleMode, false>) \
    X(SwitchableSetting<AppletMode, false>) \
    X(SwitchableSetting<GpuOverclock, false>) \
    X(SwitchableSetting<GpuUnswizzleSize, false>) \
    X(SwitchableSetting<GpuUnswizzle, false>) \
    X(SwitchableSetting<GpuUnswizzleChunk, false>) \
    X(SwitchableSetting<ExtendedDynamicState, false>) \
    X(SwitchableSetting<AudioEngine, false>) \
    X(SwitchableSetting<u8, true>) \
    X(SwitchableSetting<u16, true>) \
    X(SwitchableSetting<u32, true>) \
    X(SwitchableSetting<s32, true>) \
    X(SwitchableSetting<s64, true>) \
    X(SwitchableSetting<AudioMode, true>) \
    X(SwitchableSetting<Language, true>) \
    X(SwitchableSetting<Region, true>) \
    X(SwitchableSetting<TimeZone, true>) \
    X(SwitchableSetting<AnisotropyMode, true>) \
    X(SwitchableSetting<AstcDecodeMode, true>) \
    X(SwitchableSetting<AstcDecompression, true>) \
    X(SwitchableSetting<FramePacingMode, true>) \
    X(SwitchableSetting<VSyncMode, true>) \
    X(SwitchableSetting<VramUsageMode, true>) \
    X(SwitchableSetting<RendererBackend, true>) \
    X(SwitchableSetting<GpuAccuracy, true>) \
    X(SwitchableSetting<DmaAccuracy, true>) \
    X(SwitchableSetting<GpuFenceBehavior, true>) \
    X(SwitchableSetting<CpuBackend, true>) \
    X(SwitchableSetting<CpuAccuracy, true>) \
    X(SwitchableSetting<MemoryLayout, true>) \
    X(SwitchableSetting<ConfirmStop, true>) \
    X(SwitchableSetting<FullscreenMode, true>) \
    X(SwitchableSetting<AspectRatio, true>) \
    X(SwitchableSetting<SpirvOptimizeMode, true>) \

namespace Settings {
#define ZUNT_DECLARE_SETTING_CLASS(...) extern template class __VA_ARGS__;
ZUNT_SETTING_CLASSES(ZUNT_DECLARE_SETTING_CLASS)
#undef ZUNT_DECLARE_SETTING_CLASS
} // namespace Settings
