#include "common/settings_common.h"

#include <array>

namespace Settings {

namespace {

constexpr std::array<const char*, 35> kCategoryNames{
    "Android",     "Audio",      "Core",         "Cpu",         "Cpu",
    "Cpu",         "Overlay",    "Renderer",     "Renderer",    "Renderer",
    "Renderer",    "Renderer",   "System",       "System",      "Data Storage",
    "Debugging",   "Debugging",  "GpuDriver",    "Linux",       "Miscellaneous",
    "Network",     "WebService", "DisabledAddOns", "Controls",  "UI",
    "UiAudio",     "UI",         "UILayout",     "UIGameList",  "Screenshots",
    "Shortcuts",   "Multiplayer", "Services",    "Paths",       "LibraryApplet",
};

} // namespace

bool configuring_global = true;

const char* TranslateCategory(Category category) {
    const auto index = static_cast<u32>(category);
    return index < kCategoryNames.size() ? kCategoryNames[index] : "Miscellaneous";
}

bool IsConfiguringGlobal() {
    return configuring_global;
}

void SetConfiguringGlobal(bool is_global) {
    configuring_global = is_global;
}

Linkage::Linkage(u32 initial_count) : count{initial_count} {}

Linkage::~Linkage() = default;

BasicSetting::BasicSetting(Linkage& linkage, const std::string& name, Category category_,
                           bool save_, bool runtime_modifiable_, u32 specialization_,
                           BasicSetting* other_setting)
    : label{name}, category{category_}, id{linkage.count}, save{save_},
      runtime_modifiable{runtime_modifiable_}, specialization{specialization_},
      paired_setting{other_setting} {
    // A repeated label keeps pointing at the first setting that used it.
    linkage.by_key.try_emplace(label, this);
    linkage.by_category[category].push_back(this);
    ++linkage.count;
}

BasicSetting::~BasicSetting() = default;

std::string BasicSetting::ToStringGlobal() const {
    return ToString();
}

void BasicSetting::SetGlobal(bool) {}

bool BasicSetting::UsingGlobal() const {
    return true;
}

} // namespace Settings
