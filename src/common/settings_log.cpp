#include "common/settings_log.h"

#include <string_view>

#include <fmt/format.h>

#include "common/fs/fs_paths.h"
#include "common/fs/path_util.h"
#include "common/logging/log.h"
#include "common/settings.h"

namespace Settings {

namespace {

// The token is a credential: it never goes to the log. It is recognised
// by its key, which stays put when settings are added or reordered.
constexpr std::string_view kSecretKey = "zunt_token";

std::string DumpLine(const BasicSetting& setting) {
    const bool modified = setting.ToString() != setting.DefaultToString();
    const std::string key =
        fmt::format("{:c}{:c} {}.{}", modified ? 'M' : '-', setting.UsingGlobal() ? '-' : 'C',
                    TranslateCategory(setting.GetCategory()), setting.GetLabel());
    return fmt::format("{}: {}\n", key, setting.Canonicalize());
}

std::string FolderText(Common::FS::ZuntPath folder) {
    return Common::FS::PathToUTF8String(Common::FS::GetZuntPath(folder));
}

} // namespace

namespace detail {

std::string SettingsDumpText() {
    std::string modified_lines;
    std::string default_lines;
    for (const auto& [category, settings] : values.linkage.by_category) {
        for (const BasicSetting* setting : settings) {
            if (setting->GetLabel() == kSecretKey) {
                continue;
            }
            const std::string line = DumpLine(*setting);
            if (line.front() == 'M') {
                modified_lines.insert(0, line);
            } else {
                default_lines += line;
            }
        }
    }
    return modified_lines + default_lines;
}

} // namespace detail

void LogSettings() {
    using Common::FS::ZuntPath;
    LOG_INFO(Config, "zunt Configuration:\n{}", detail::SettingsDumpText());
    LOG_INFO(Config, "CacheDir: {}", FolderText(ZuntPath::CacheDir));
    LOG_INFO(Config, "ConfigDir: {}", FolderText(ZuntPath::ConfigDir));
    LOG_INFO(Config, "LoadDir: {}", FolderText(ZuntPath::LoadDir));
    LOG_INFO(Config, "NANDDir: {}", FolderText(ZuntPath::NANDDir));
    LOG_INFO(Config, "SaveDir: {}", FolderText(ZuntPath::SaveDir));
    LOG_INFO(Config, "SDMCDir: {}", FolderText(ZuntPath::SDMCDir));
}

} // namespace Settings
