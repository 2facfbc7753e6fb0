// Typed settings: Setting<T, ranged> holds one value with its default and
// bounds; SwitchableSetting<T, ranged> adds a per-game value that replaces
// the global one while it is in force.
//
// Values of trivially copyable types (everything but text) are read and
// written atomically (relaxed order), so the threads of the cores can read
// settings without a lock while the mode switches change them; such
// values are therefore read by value.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "common/common_types.h"
#include "common/settings_common.h"
#include "common/settings_enums.h"

namespace Settings {

namespace detail {

// Access to one value slot of a setting.
template <typename T>
struct Slot {
    static constexpr bool kAtomic = std::is_trivially_copyable_v<T>;
    // What reading a setting hands out: a copy of an atomic slot, else a
    // reference into the setting.
    using Read = std::conditional_t<kAtomic, T, const T&>;

    static Read Load(const T& slot) {
        if constexpr (kAtomic) {
            static_assert(alignof(T) >= std::atomic_ref<T>::required_alignment);
            return std::atomic_ref<T>(const_cast<T&>(slot)).load(std::memory_order_relaxed);
        } else {
            return slot;
        }
    }

    static void Store(T& slot, const T& new_value) {
        if constexpr (kAtomic) {
            std::atomic_ref<T>(slot).store(new_value, std::memory_order_relaxed);
        } else {
            T copy{new_value};
            std::swap(slot, copy);
        }
    }
};

template <typename T>
inline constexpr bool kIsText = std::is_same_v<T, std::string>;
template <typename T>
inline constexpr bool kIsBool = std::is_same_v<T, bool>;
template <typename T>
inline constexpr bool kIsNumber = std::is_integral_v<T> && !kIsBool<T>;

// The text of one value; enumerations print as their number.
template <typename T>
std::string ValueToText(const T& value) {
    if constexpr (kIsText<T>) {
        return value;
    } else if constexpr (kIsBool<T>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<u32>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return fmt::format("{:f}", value);
    } else {
        return std::to_string(value);
    }
}

// Parses the text of a number or enumeration in base 10. Returns false
// when no digit was read or the number does not fit in 64 signed bits;
// otherwise keeps the low bits that fit in T.
template <typename T>
bool TextToInteger(const std::string& text, T& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const int saved_errno = errno;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    const bool failed = end == begin || errno == ERANGE;
    errno = saved_errno;
    if (failed) {
        return false;
    }
    if constexpr (std::is_enum_v<T>) {
        out = static_cast<T>(static_cast<u32>(parsed));
    } else {
        out = static_cast<T>(parsed);
    }
    return true;
}

inline bool TextToFloat(const std::string& text, f32& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const int saved_errno = errno;
    errno = 0;
    const f32 parsed = std::strtof(begin, &end);
    const bool failed = end == begin || errno == ERANGE;
    errno = saved_errno;
    if (failed) {
        return false;
    }
    out = parsed;
    return true;
}

// Orders enumerations by their number, everything else as it is.
template <typename T>
constexpr auto Comparable(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<u32>(value);
    } else {
        return value;
    }
}

} // namespace detail

template <typename T, bool ranged = false>
class Setting : public BasicSetting {
protected:
    using Slot = detail::Slot<T>;

public:
    using Read = typename Slot::Read;

    // A setting without bounds; a ranged enumeration takes 0 and its last
    // value as bounds.
    explicit Setting(Linkage& linkage, const T& default_val, const std::string& name,
                     Category category_, u32 specialization_ = 0, bool save_ = true,
                     bool runtime_modifiable_ = false, BasicSetting* other_setting_ = nullptr)
        requires(!ranged || std::is_enum_v<T>)
        : BasicSetting(linkage, name, category_, save_, runtime_modifiable_, specialization_,
                       other_setting_),
          value{default_val}, default_value{default_val}, maximum{InitialMaximum()}, minimum{} {}

    // A ranged setting with explicit bounds.
    explicit Setting(Linkage& linkage, const T& default_val, const T& min_val, const T& max_val,
                     const std::string& name, Category category_, u32 specialization_ = 0,
                     bool save_ = true, bool runtime_modifiable_ = false,
                     BasicSetting* other_setting_ = nullptr)
        requires(ranged)
        : BasicSetting(linkage, name, category_, save_, runtime_modifiable_, specialization_,
                       other_setting_),
          value{default_val}, default_value{default_val}, maximum{max_val}, minimum{min_val} {}

    ~Setting() override = default;

    // The value in force.
    [[nodiscard]] virtual Read GetValue() const {
        return Slot::Load(value);
    }
    // The flag only matters on a switchable setting.
    [[nodiscard]] virtual Read GetValue([[maybe_unused]] bool need_global) const {
        return Slot::Load(value);
    }
    // Stores the value, capped as the setting's kind requires.
    virtual void SetValue(const T& val) {
        Slot::Store(value, BoundForSet(val));
    }
    virtual Read operator=(const T& val) {
        Slot::Store(value, BoundForAssign(val));
        return Slot::Load(value);
    }
    // NOLINTNEXTLINE(google-explicit-constructor): settings read as their value.
    virtual operator Read() const {
        return Slot::Load(value);
    }

    [[nodiscard]] const T& GetDefault() const {
        return default_value;
    }

    [[nodiscard]] std::string ToString(const T& val) const {
        return detail::ValueToText(val);
    }
    [[nodiscard]] std::string ToString() const override {
        return detail::ValueToText<T>(GetValue());
    }
    [[nodiscard]] std::string DefaultToString() const override {
        return detail::ValueToText(default_value);
    }

    [[nodiscard]] std::string MinVal() const override {
        if constexpr (detail::kIsBool<T>) {
            return "false";
        } else if constexpr (std::is_floating_point_v<T>) {
            return detail::ValueToText(std::numeric_limits<T>::min());
        } else if constexpr (detail::kIsNumber<T> && !ranged) {
            return detail::ValueToText(std::numeric_limits<T>::min());
        } else {
            return detail::ValueToText(minimum);
        }
    }
    [[nodiscard]] std::string MaxVal() const override {
        if constexpr (detail::kIsBool<T>) {
            return "true";
        } else if constexpr (std::is_floating_point_v<T>) {
            return detail::ValueToText(std::numeric_limits<T>::max());
        } else if constexpr (detail::kIsNumber<T> && !ranged) {
            return detail::ValueToText(std::numeric_limits<T>::max());
        } else {
            return detail::ValueToText(maximum);
        }
    }

    void LoadString(const std::string& input) override {
        if (input.empty()) {
            SetValue(default_value);
            return;
        }
        if constexpr (detail::kIsBool<T>) {
            SetValue(input == "true");
        } else if constexpr (detail::kIsText<T>) {
            SetValue(input);
        } else if constexpr (std::is_floating_point_v<T>) {
            f32 parsed{};
            SetValue(detail::TextToFloat(input, parsed) ? parsed : default_value);
        } else {
            T parsed{};
            SetValue(detail::TextToInteger(input, parsed) ? parsed : default_value);
        }
    }

    [[nodiscard]] std::string Canonicalize() const override {
        if constexpr (std::is_enum_v<T>) {
            return std::string{CanonicalizeEnum<T>(GetValue())};
        } else {
            return ToString();
        }
    }

    [[nodiscard]] constexpr std::string_view TypeId() const override {
        if constexpr (detail::kIsBool<T>) {
            return "bool";
        } else if constexpr (detail::kIsText<T>) {
            return "string";
        } else {
            return "other";
        }
    }
    [[nodiscard]] constexpr bool IsEnum() const override {
        return std::is_enum_v<T>;
    }
    [[nodiscard]] constexpr bool Ranged() const override {
        return ranged;
    }
    [[nodiscard]] constexpr u32 EnumIndex() const override {
        if constexpr (std::is_enum_v<T>) {
            return EnumMetadata<T>::kIndex;
        } else {
            return 0xFFFFFFFF;
        }
    }
    [[nodiscard]] constexpr bool IsFloatingPoint() const override {
        return std::is_floating_point_v<T>;
    }
    [[nodiscard]] constexpr bool IsIntegral() const override {
        return std::is_integral_v<T>;
    }

protected:
    static constexpr T InitialMaximum() {
        if constexpr (ranged && std::is_enum_v<T>) {
            return EnumMetadata<T>::GetLast();
        } else {
            return T{};
        }
    }

    // Keeps a value within [minimum, maximum]; with minimum > maximum
    // every value from the minimum up gives the maximum.
    T Clamp(const T& val) const {
        const auto v = detail::Comparable(val);
        if (detail::Comparable(minimum) <= v && v <= detail::Comparable(maximum)) {
            return val;
        }
        return v < detail::Comparable(minimum) ? minimum : maximum;
    }

    // SetValue: enumerations are capped at their last value whatever the
    // bounds, ranged numbers are clamped.
    T BoundForSet(const T& val) const {
        if constexpr (std::is_enum_v<T>) {
            const T last = EnumMetadata<T>::GetLast();
            return static_cast<u32>(val) > static_cast<u32>(last) ? last : val;
        } else if constexpr (ranged && detail::kIsNumber<T>) {
            return Clamp(val);
        } else {
            return val;
        }
    }

    // Assignment: ranged settings are clamped, the others store as given.
    T BoundForAssign(const T& val) const {
        if constexpr (ranged && (std::is_enum_v<T> || detail::kIsNumber<T>)) {
            return Clamp(val);
        } else {
            return val;
        }
    }

    T value;
    const T default_value;
    const T maximum;
    const T minimum;
};

// A setting with a per-game value. While use_global is true reads and
// writes go to the global value, otherwise to the custom one; switching
// copies nothing between the two.
template <typename T, bool ranged = false>
class SwitchableSetting : virtual public Setting<T, ranged> {
    using Base = Setting<T, ranged>;
    using Slot = typename Base::Slot;

public:
    using Read = typename Base::Read;

    explicit SwitchableSetting(Linkage& linkage, const T& default_val, const std::string& name,
                               Category category_, u32 specialization_ = 0, bool save_ = true,
                               bool runtime_modifiable_ = false,
                               BasicSetting* other_setting_ = nullptr)
        requires(!ranged || std::is_enum_v<T>)
        : Base{linkage,           default_val, name,          category_,
               specialization_,   save_,       runtime_modifiable_, other_setting_} {
        RegisterRestore(linkage);
    }

    explicit SwitchableSetting(Linkage& linkage, const T& default_val, const T& min_val,
                               const T& max_val, const std::string& name, Category category_,
                               u32 specialization_ = 0, bool save_ = true,
                               bool runtime_modifiable_ = false,
                               BasicSetting* other_setting_ = nullptr)
        requires(ranged)
        : Base{linkage, default_val,     min_val, max_val,
               name,    category_,       specialization_, save_,
               runtime_modifiable_,      other_setting_} {
        RegisterRestore(linkage);
    }

    ~SwitchableSetting() override = default;

    void SetGlobal(bool to_global) override {
        detail::Slot<bool>::Store(use_global, to_global);
    }
    [[nodiscard]] bool UsingGlobal() const override {
        return detail::Slot<bool>::Load(use_global);
    }

    [[nodiscard]] Read GetValue() const override {
        return Slot::Load(UsingGlobal() ? this->value : custom);
    }
    [[nodiscard]] Read GetValue(bool need_global) const override {
        return Slot::Load(UsingGlobal() || need_global ? this->value : custom);
    }
    void SetValue(const T& val) override {
        Slot::Store(SlotInForce(), this->BoundForSet(val));
    }
    [[nodiscard]] constexpr bool Switchable() const override {
        return true;
    }
    [[nodiscard]] std::string ToStringGlobal() const override {
        return detail::ValueToText<T>(Slot::Load(this->value));
    }
    Read operator=(const T& val) override {
        T& slot = SlotInForce();
        Slot::Store(slot, this->BoundForAssign(val));
        return Slot::Load(slot);
    }
    // NOLINTNEXTLINE(google-explicit-constructor): settings read as their value.
    operator Read() const override {
        return GetValue();
    }

private:
    T& SlotInForce() {
        return UsingGlobal() ? this->value : custom;
    }

    void RegisterRestore(Linkage& linkage) {
        linkage.restore_functions.emplace_back([this] { SetGlobal(true); });
    }

    bool use_global{true};
    T custom{};
};

} // namespace Settings
