/*
 * Turns a filter string into one minimum level per log class, and gives classes and levels their
 * printed names. ParseFilterString cuts the string at blanks and ParseFilterRule applies the rules
 * in turn, so a later rule overrides an earlier one. Both name tables are indexed by enum value,
 * which serves reading a name and finding a value alike. Values outside a table are tolerated:
 * lookups answer "?" or Trace, and setting a level is ignored.
 */
#include "common/logging/filter.h"

#include <algorithm>
#include <optional>

#include "common/logging/log.h"

namespace Common::Log {
namespace {

// A name has to stand at the index equal to its Class value, since a found index is cast straight
// back to Class. Too few names would still compile and leave null pointers at the end, which
// IndexOfName would then compare.
constexpr std::array<const char*, NumClasses> class_names{
    "Log",           "Common",           "Common.Filesystem", "Common.Memory",
    "Core",          "Core.ARM",         "Core.Timing",       "Config",
    "Debug",         "Debug.Emulated",   "Debug.GPU",         "Debug.Breakpoint",
    "Debug.GDBStub", "Kernel",           "Kernel.SVC",        "Service",
    "Service.ACC",   "Service.Audio",    "Service.AM",        "Service.AOC",
    "Service.APM",   "Service.ARP",      "Service.BCAT",      "Service.BPC",
    "Service.BGTC",  "Service.BTDRV",    "Service.BTM",       "Service.Capture",
    "Service.ERPT",  "Service.ETicket",  "Service.EUPLD",     "Service.Fatal",
    "Service.FGM",   "Service.Friend",   "Service.FS",        "Service.GRC",
    "Service.HID",   "Service.IRS",      "Service.JIT",       "Service.LBL",
    "Service.LDN",   "Service.LDR",      "Service.LM",        "Service.Migration",
    "Service.Mii",   "Service.MM",       "Service.MNPP",      "Service.NCM",
    "Service.NFC",   "Service.NFP",      "Service.NGC",       "Service.NIFM",
    "Service.NIM",   "Service.NOTIF",    "Service.NPNS",      "Service.NS",
    "Service.NVDRV", "Service.Nvnflinger", "Service.OLSC",    "Service.PCIE",
    "Service.PCTL",  "Service.PCV",      "Service.PM",        "Service.PREPO",
    "Service.PSC",   "Service.PTM",      "Service.SET",       "Service.SM",
    "Service.SPL",   "Service.SSL",      "Service.TCAP",      "Service.Time",
    "Service.USB",   "Service.VI",       "Service.WLAN",      "HW",
    "HW.Memory",     "HW.LCD",           "HW.GPU",            "HW.AES",
    "IPC",           "Frontend",         "Render",            "Render.Software",
    "Render.OpenGL", "Render.Vulkan",    "Shader",            "Shader.SPIRV",
    "Shader.GLASM",  "Shader.GLSL",      "Audio",             "Audio.DSP",
    "Audio.Sink",    "Input",            "Network",           "Loader",
    "CheatEngine",   "Crypto",           "WebService",
};

// In the order of Level, lowest first, because a message passes when its number is at least the
// threshold's.
constexpr std::array<const char*, static_cast<std::size_t>(Level::Count)> level_names{
    "Trace", "Debug", "Info", "Warning", "Error", "Critical",
};

template <std::size_t N>
std::optional<std::size_t> IndexOfName(const std::array<const char*, N>& names,
                                       std::string_view name) {
    // Compares text and not pointers, because `name` is a string_view. The match is exact: "info"
    // does not find "Info".
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - names.begin());
}

// One rule "class:level"; bad rules are logged and leave the filter alone.
void ParseFilterRule(Filter& filter, std::string_view rule) {
    // "Service.FS:Debug" splits at index 10 into "Service.FS" and "Debug". Class names form no
    // hierarchy here: "Service:Debug" sets Service and leaves Service.FS as it was.
    const auto colon = rule.find(':');
    if (colon == std::string_view::npos) {
        LOG_ERROR(Log, "Invalid log filter. Must specify a log level after `:`: {}", rule);
        return;
    }
    const std::string_view class_part = rule.substr(0, colon);
    const auto level_index = IndexOfName(level_names, rule.substr(colon + 1));
    if (!level_index) {
        LOG_ERROR(Log, "Unknown log level in filter: {}", rule);
        return;
    }
    const auto level = static_cast<Level>(*level_index);
    // Overwrites what earlier rules set, so a "*" rule belongs at the front of the string.
    if (class_part == "*") {
        filter.ResetAll(level);
        return;
    }
    const auto class_index = IndexOfName(class_names, class_part);
    if (!class_index) {
        LOG_ERROR(Log, "Unknown log class in filter: {}", rule);
        return;
    }
    filter.SetClassLevel(static_cast<Class>(*class_index), level);
}

} // namespace

const char* GetLogClassName(Class log_class) {
    const auto index = static_cast<std::size_t>(log_class);
    return index < class_names.size() ? class_names[index] : "?";
}

const char* GetLevelName(Level log_level) {
    const auto index = static_cast<std::size_t>(log_level);
    return index < level_names.size() ? level_names[index] : "?";
}

Filter::Filter(Level default_level) {
    ResetAll(default_level);
}

void Filter::ResetAll(Level level) {
    class_levels.fill(level);
}

void Filter::SetClassLevel(Class log_class, Level level) {
    const auto index = static_cast<std::size_t>(log_class);
    if (index < class_levels.size()) {
        class_levels[index] = level;
    }
}

Level Filter::GetClassLevel(Class log_class) const {
    const auto index = static_cast<std::size_t>(log_class);
    // Trace is the lowest level, so CheckMessage passes a class without an entry.
    return index < class_levels.size() ? class_levels[index] : Level::Trace;
}

void Filter::ParseFilterString(std::string_view filter_view) {
    while (!filter_view.empty()) {
        const auto blank = filter_view.find(' ');
        const std::string_view rule = filter_view.substr(0, blank);
        if (!rule.empty()) {
            ParseFilterRule(*this, rule);
        }
        // The last rule has no blank behind it; npos + 1 would wrap to 0, remove nothing and parse
        // that rule forever.
        if (blank == std::string_view::npos) {
            break;
        }
        filter_view.remove_prefix(blank + 1);
    }
}

bool Filter::CheckMessage(Class log_class, Level level) const {
    // With a threshold of Warning, Error passes and Info does not. The logger makes the same
    // comparison on its own atomic copy of the levels, so the two have to agree.
    return static_cast<u8>(level) >= static_cast<u8>(GetClassLevel(log_class));
}

} // namespace Common::Log
