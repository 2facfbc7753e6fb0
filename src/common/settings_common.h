// The base of every setting of the registry: its group, its index entry in
// the Linkage, and the operations shared by all value types.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_types.h"

namespace Settings {

// Groups of settings; several groups print under the same name
// (TranslateCategory) and only keep related settings together.
enum class Category : u32 {
    Android,
    Audio,
    Core,
    Cpu,
    CpuOptimizations,
    CpuUnsafe,
    Overlay,
    Renderer,
    RendererAdvanced,
    RendererHacks,
    RendererExtensions,
    RendererDebug,
    System,
    SystemAudio,
    DataStorage,
    Debugging,
    DebuggingGraphics,
    GpuDriver,
    Linux,
    Miscellaneous,
    Network,
    WebService,
    AddOns,
    Controls,
    Ui,
    UiAudio,
    UiGeneral,
    UiLayout,
    UiGameList,
    Screenshots,
    Shortcuts,
    Multiplayer,
    Services,
    Paths,
    LibraryApplet,
};

// The group name a category prints under; values past the table give
// "Miscellaneous".
const char* TranslateCategory(Category category);

// Process-wide flag of configuration front ends; starts true.
extern bool configuring_global;
bool IsConfiguringGlobal();
void SetConfiguringGlobal(bool is_global);

class BasicSetting;

// Index of the settings of one registry, by group and by key. It does not
// own the settings: they live in the same record and die with it.
class Linkage {
public:
    explicit Linkage(u32 initial_count = 0);
    ~Linkage();

    Linkage(const Linkage&) = delete;
    Linkage& operator=(const Linkage&) = delete;

    std::map<Category, std::vector<BasicSetting*>> by_category{};
    std::map<std::string, BasicSetting*, std::less<>> by_key{};
    std::vector<std::function<void()>> restore_functions{};
    u32 count;
};

// Abstract base of every setting. The constructor registers the setting in
// its Linkage; nothing unregisters it.
class BasicSetting {
protected:
    explicit BasicSetting(Linkage& linkage, const std::string& name, Category category,
                          bool save, bool runtime_modifiable, u32 specialization,
                          BasicSetting* other_setting);

public:
    virtual ~BasicSetting();

    BasicSetting(const BasicSetting&) = delete;
    BasicSetting& operator=(const BasicSetting&) = delete;

    // The value in force as text.
    [[nodiscard]] virtual std::string ToString() const = 0;
    // The global value as text; differs from ToString only on a switchable
    // setting that holds a per-game value.
    [[nodiscard]] virtual std::string ToStringGlobal() const;
    [[nodiscard]] virtual std::string DefaultToString() const = 0;
    [[nodiscard]] virtual std::string MinVal() const = 0;
    [[nodiscard]] virtual std::string MaxVal() const = 0;
    // Takes a value from text; bad text stores the default.
    virtual void LoadString(const std::string& load) = 0;
    // Enumerations give the canonical name, everything else ToString().
    [[nodiscard]] virtual std::string Canonicalize() const = 0;
    // "bool", "string" or "other".
    [[nodiscard]] virtual constexpr std::string_view TypeId() const = 0;
    [[nodiscard]] virtual constexpr bool IsEnum() const = 0;
    [[nodiscard]] virtual constexpr bool Switchable() const {
        return false;
    }
    [[nodiscard]] virtual constexpr bool Ranged() const = 0;
    [[nodiscard]] virtual constexpr u32 EnumIndex() const = 0;
    [[nodiscard]] virtual constexpr bool IsFloatingPoint() const = 0;
    [[nodiscard]] virtual constexpr bool IsIntegral() const = 0;
    virtual void SetGlobal(bool global);
    [[nodiscard]] virtual bool UsingGlobal() const;

    [[nodiscard]] const std::string& GetLabel() const {
        return label;
    }
    [[nodiscard]] Category GetCategory() const {
        return category;
    }
    [[nodiscard]] bool Save() const {
        return save;
    }
    [[nodiscard]] bool RuntimeModifiable() const {
        return runtime_modifiable;
    }
    [[nodiscard]] u32 Specialization() const {
        return specialization;
    }
    [[nodiscard]] BasicSetting* PairedSetting() const {
        return paired_setting;
    }

private:
    const std::string label;
    const Category category;

public:
    // Position in registration order, unique within one Linkage.
    const u32 id;

private:
    const bool save;
    const bool runtime_modifiable;
    const u32 specialization;
    BasicSetting* const paired_setting;
};

} // namespace Settings
