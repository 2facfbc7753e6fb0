// Per-class minimum levels and the text form that sets them, e.g.
// "*:Info Render.Vulkan:Trace".
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/logging/types.h"

namespace Common::Log {

inline constexpr std::size_t NumClasses = static_cast<std::size_t>(Class::Count);

// Display name of a class ("Render.Vulkan"); "?" for a value out of range.
const char* GetLogClassName(Class log_class);
// Name of a level ("Info"); "?" for a value out of range.
const char* GetLevelName(Level log_level);

class Filter {
public:
    explicit Filter(Level default_level = Level::Info);

    void ResetAll(Level level);
    void SetClassLevel(Class log_class, Level level);
    Level GetClassLevel(Class log_class) const;

    // Applies blank-separated rules "class:level" ("*" for every class) on
    // top of the current levels; bad rules are logged and skipped.
    void ParseFilterString(std::string_view filter_view);

    // Whether a message of this class and level passes.
    bool CheckMessage(Class log_class, Level level) const;

private:
    std::array<Level, NumClasses> class_levels;
};

} // namespace Common::Log
