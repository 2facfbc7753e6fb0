// The enumerations of the settings. Each is u32-based, numbered from 0
// without gaps, stored in text as its number and shown by its canonical
// name, which EnumMetadata lists in declaration order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "common/common_types.h"

namespace Settings {

template <typename T>
struct EnumMetadata;

namespace detail {

constexpr bool IsNameSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t';
}

// Number of names in a comma-separated list of enumerators.
constexpr std::size_t CountNames(std::string_view list) {
    std::size_t count = 1;
    for (const char c : list) {
        count += c == ',' ? 1 : 0;
    }
    return count;
}

// Pairs each name of the comma-separated list with its position.
template <typename T, std::size_t N>
constexpr std::array<std::pair<std::string_view, T>, N> SplitNames(std::string_view list) {
    std::array<std::pair<std::string_view, T>, N> names{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        while (!name.empty() && IsNameSpace(name.front())) {
            name.remove_prefix(1);
        }
        while (!name.empty() && IsNameSpace(name.back())) {
            name.remove_suffix(1);
        }
        names[i] = {name, static_cast<T>(i)};
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return names;
}

} // namespace detail

// Declares enumeration NAME with the given enumerators, whose identifiers
// are their canonical names, and its metadata with enumeration index INDEX.
#define ZUNT_SETTINGS_ENUM(NAME, INDEX, ...)                                                     \
    enum class NAME : u32 { __VA_ARGS__ };                                                       \
    template <>                                                                                  \
    struct EnumMetadata<NAME> {                                                                  \
        static constexpr u32 kIndex = INDEX;                                                     \
        static constexpr auto kNames =                                                           \
            detail::SplitNames<NAME, detail::CountNames(#__VA_ARGS__)>(#__VA_ARGS__);            \
        static constexpr const auto& Canonicalizations() {                                       \
            return kNames;                                                                       \
        }                                                                                        \
        static constexpr NAME GetLast() {                                                        \
            return kNames.back().second;                                                         \
        }                                                                                        \
    }

// CPU and memory.
ZUNT_SETTINGS_ENUM(CpuBackend, 14, Jit, Nce);
ZUNT_SETTINGS_ENUM(CpuAccuracy, 15, Auto, Accurate, Unsafe, Paranoid, Debugging);
ZUNT_SETTINGS_ENUM(CpuClock, 16, Off, Boost, Fast);
ZUNT_SETTINGS_ENUM(MemoryLayout, 17, Memory_4Gb, Memory_6Gb, Memory_8Gb, Memory_10Gb,
                   Memory_12Gb);

// Graphics.
ZUNT_SETTINGS_ENUM(AnisotropyMode, 4, Automatic, Default, X2, X4, X8, X16, X32, X64, None);
ZUNT_SETTINGS_ENUM(AstcDecodeMode, 5, Cpu, Gpu, CpuAsynchronous);
ZUNT_SETTINGS_ENUM(AstcDecompression, 6, Uncompressed, Bc1, Bc3);
// The values are the VkPresentModeKHR numbers of the modes of the same names.
ZUNT_SETTINGS_ENUM(VSyncMode, 8, Immediate, Mailbox, Fifo, FifoRelaxed);
ZUNT_SETTINGS_ENUM(VramUsageMode, 9, Conservative, Aggressive);
ZUNT_SETTINGS_ENUM(RendererBackend, 10, OpenGL_GLSL, Vulkan, Null, OpenGL_GLASM, OpenGL_SPIRV);
ZUNT_SETTINGS_ENUM(FullscreenMode, 19, Borderless, Exclusive);
ZUNT_SETTINGS_ENUM(ResolutionSetup, 21, Res1_4X, Res1_2X, Res3_4X, Res1X, Res5_4X, Res3_2X, Res2X,
                   Res3X, Res4X, Res5X, Res6X, Res7X, Res8X);
ZUNT_SETTINGS_ENUM(ScalingFilter, 22, NearestNeighbor, Bilinear, Bicubic, Gaussian, Lanczos,
                   ScaleForce, Fsr, Area, ZeroTangent, BSpline, Mitchell, Spline1, Mmpx, Sgsr,
                   SgsrEdge);
ZUNT_SETTINGS_ENUM(AntiAliasing, 23, None, Fxaa, Smaa);
ZUNT_SETTINGS_ENUM(AspectRatio, 24, R16_9, R4_3, R21_9, R16_10, R32_9, Stretch);

// GPU tuning.
ZUNT_SETTINGS_ENUM(GpuAccuracy, 11, Low, High);
ZUNT_SETTINGS_ENUM(DmaAccuracy, 12, Default, Unsafe, Safe);
ZUNT_SETTINGS_ENUM(GpuFenceBehavior, 13, Default, Immediate, Balanced, Accurate, Strict);
ZUNT_SETTINGS_ENUM(FramePacingMode, 7, Target_Auto, Target_30, Target_60, Target_90, Target_120);
ZUNT_SETTINGS_ENUM(NvdecEmulation, 20, Off, Cpu, Gpu);
ZUNT_SETTINGS_ENUM(SpirvOptimizeMode, 27, Never, OnLoad, Always);
ZUNT_SETTINGS_ENUM(GpuOverclock, 28, Normal, Medium, High);
ZUNT_SETTINGS_ENUM(GpuUnswizzleSize, 29, VerySmall, Small, Normal, Large, VeryLarge);
ZUNT_SETTINGS_ENUM(GpuUnswizzle, 30, VeryLow, Low, Normal, Medium, High);
ZUNT_SETTINGS_ENUM(GpuUnswizzleChunk, 31, VeryLow, Low, Normal, Medium, High);
ZUNT_SETTINGS_ENUM(ExtendedDynamicState, 33, Disabled, EDS1, EDS2, EDS3);
ZUNT_SETTINGS_ENUM(GpuLogLevel, 34, Off, Errors, Standard, Verbose, All);

// System, audio and interface.
ZUNT_SETTINGS_ENUM(AudioMode, 0, Mono, Stereo, Surround);
ZUNT_SETTINGS_ENUM(Language, 1, Japanese, EnglishAmerican, French, German, Italian, Spanish,
                   Chinese, Korean, Dutch, Portuguese, Russian, Taiwanese, EnglishBritish,
                   FrenchCanadian, SpanishLatin, ChineseSimplified, ChineseTraditional,
                   PortugueseBrazilian, Polish, Thai);
ZUNT_SETTINGS_ENUM(Region, 2, Japan, Usa, Europe, Australia, China, Korea, Taiwan);
ZUNT_SETTINGS_ENUM(TimeZone, 3, Auto, Default, Cet, Cst6Cdt, Cuba, Eet, Egypt, Eire, Est, Est5Edt,
                   Gb, GbEire, Gmt, GmtPlusZero, GmtMinusZero, GmtZero, Greenwich, Hongkong, Hst,
                   Iceland, Iran, Israel, Jamaica, Japan, Kwajalein, Libya, Met, Mst, Mst7Mdt,
                   Navajo, Nz, NzChat, Poland, Portugal, Prc, Pst8Pdt, Roc, Rok, Singapore, Turkey,
                   Uct, Universal, Utc, WSu, Wet, Zulu);
ZUNT_SETTINGS_ENUM(ConfirmStop, 18, Ask_Always, Ask_Based_On_Game, Ask_Never);
ZUNT_SETTINGS_ENUM(ConsoleMode, 25, Handheld, Docked);
ZUNT_SETTINGS_ENUM(AppletMode, 26, HLE, LLE);
ZUNT_SETTINGS_ENUM(SpeedMode, 36, Standard, Turbo, Slow);

#undef ZUNT_SETTINGS_ENUM

// The audio back end; its canonical names are lower case, unlike its
// enumerators ("auto" is not a valid identifier).
enum class AudioEngine : u32 { Auto, Cubeb, Sdl3, Null, Oboe, Libretro };

template <>
struct EnumMetadata<AudioEngine> {
    static constexpr u32 kIndex = 100;
    static constexpr std::array<std::pair<std::string_view, AudioEngine>, 6> kNames{{
        {"auto", AudioEngine::Auto},
        {"cubeb", AudioEngine::Cubeb},
        {"sdl3", AudioEngine::Sdl3},
        {"null", AudioEngine::Null},
        {"oboe", AudioEngine::Oboe},
        {"libretro", AudioEngine::Libretro},
    }};
    static constexpr const auto& Canonicalizations() {
        return kNames;
    }
    static constexpr AudioEngine GetLast() {
        return kNames.back().second;
    }
};

// The canonical name of an enumeration value, or "unknown" when the value
// has none.
template <typename T>
constexpr std::string_view CanonicalizeEnum(T value) {
    for (const auto& [name, named_value] : EnumMetadata<T>::Canonicalizations()) {
        if (named_value == value) {
            return name;
        }
    }
    return "unknown";
}

} // namespace Settings
