// The effect options and RT_CVARS become engine console variables: the
// override of nnMain sets each through the engine's console manager on the
// game's main thread, before any of the game's own code has run.
#include <algorithm>
#include <string>

#include "guest_abi.h"
#include "hle/hle.h"
#include "memory/memory.h"
#include "options.h"
#include "rt.h"
#include "ui/code_check.h"
#include "ui/game_hooks.h"
#include "ui/ui.h"

namespace rt::cvars {
namespace {

constexpr uint64_t kManagerSetUp = 0x8A76FAC;
constexpr uint64_t kSecondRow = 0x9A99774;
constexpr uint64_t kManagerWord = 0xE49FCE0; // holds the address of the manager pointer
constexpr uint64_t kNameText = 0xF1180000;   // in the host scratch area
constexpr uint64_t kValueText = 0xF1180400;
constexpr uint64_t kScratchEnd = hle::kHostScratchBase + hle::kHostScratchSize;
constexpr uint64_t kFindSlot = 176; // byte offsets in the virtual tables
constexpr uint64_t kSetSlot = 136;
constexpr uint64_t kIsIntegerSlot = 64;
constexpr uint64_t kStorageSlot = 96;
constexpr uint64_t kSetByCode = 0x09000000;

struct Level {
    const char* option;
    const char* quality;
};

Wanted g_wanted;
uint64_t g_nn_main = 0;

// Adds or replaces in place.
void Want(Wanted& wanted, const std::string& name, const std::string& value) {
    const auto same = std::find_if(wanted.begin(), wanted.end(), [&](const auto& entry) { return entry.first == name; });
    if (same != wanted.end()) {
        same->second = value;
    } else {
        wanted.emplace_back(name, value);
    }
}

bool Is(const char* option, const char* value) {
    const char* text = options::Get(option);
    return text != nullptr && std::string(text) == value;
}

void WantBloom(Wanted& wanted) {
    static constexpr Level kLevels[] = {{"high", "4"}, {"medium", "3"}, {"low", "2"}, {"verylow", "1"}, {"off", "0"}};
    for (const Level& level : kLevels) {
        if (Is("RT_BLOOM", level.option)) Want(wanted, "r.BloomQuality", level.quality);
    }
}

void WantEffects(Wanted& wanted) {
    const bool vignette_off = Is("RT_VIGNETTE", "off");
    if (Is("RT_FILM_GRAIN", "off")) {
        Want(wanted, "r.Tonemapper.GrainQuantization", "0");
        Want(wanted, "r.Tonemapper.Quality", vignette_off ? "1" : "3");
    } else if (vignette_off) {
        Want(wanted, "r.Tonemapper.Quality", "1");
    }
    if (Is("RT_AUTO_EXPOSURE", "off")) Want(wanted, "r.EyeAdaptationQuality", "0");
    if (Is("RT_CHROMATIC_ABERRATION", "off")) Want(wanted, "r.SceneColorFringeQuality", "0");
    if (Is("RT_LENS_FLARE", "off")) Want(wanted, "r.LensFlareQuality", "0");
    if (Is("RT_AA", "smaa") || Is("RT_AA", "none")) Want(wanted, "r.PostProcessAAQuality", "0");
    const char* anisotropy = options::Get("RT_ANISOTROPY");
    if (anisotropy != nullptr && std::string(anisotropy) != "1") Want(wanted, "r.MaxAnisotropy", anisotropy);
}

// "name=value" items separated by ";", every space dropped.
void WantFreeText(Wanted& wanted) {
    const char* text = options::Get("RT_CVARS");
    if (text == nullptr) return;
    std::string item;
    const std::string all = std::string(text) + ";";
    for (const char character : all) {
        if (character == ' ') continue;
        if (character != ';') {
            item += character;
            continue;
        }
        const size_t equals = item.find('=');
        if (!item.empty() && (equals == std::string::npos || equals == 0)) {
            Log("cvars: RT_CVARS item \"%s\" is not name=value: ignored", item.c_str());
        } else if (!item.empty()) {
            Want(wanted, item.substr(0, equals), item.substr(equals + 1));
        }
        item.clear();
    }
}

// Whether a text of 16-bit units with its terminator, written at the
// address, ends inside the host scratch area.
bool Fits(uint64_t address, const std::string& text) { return (text.size() + 1) * 2 <= kScratchEnd - address; }

// Each byte a zero-extended 16-bit unit, then a 16-bit 0.
void WriteWide(uint64_t address, const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    for (char16_t& unit : wide) unit = static_cast<char16_t>(static_cast<unsigned char>(unit));
    g_mem.Write(address, wide.c_str(), (wide.size() + 1) * 2);
}

uint64_t Word(uint64_t address) { return code_check::Peek<uint64_t>(address).value_or(0); }

uint64_t Manager() { return Word(Word(kManagerWord)); }

// The method at a byte offset of an object's virtual table.
uint64_t Method(uint64_t object, uint64_t slot) { return Word(Word(object) + slot); }

// "?" unless the variable is an integer one with storage.
std::string ReadBack(GuestContext* context, uint64_t variable) {
    if ((hle::CallGuest(context, Method(variable, kIsIntegerSlot), {variable}) & 1) == 0) return "?";
    const uint64_t storage = hle::CallGuest(context, Method(variable, kStorageSlot), {variable});
    if (storage == 0) return "?";
    int32_t value = 0;
    g_mem.Read(storage, &value, sizeof value);
    return std::to_string(value);
}

// Sets one variable; its summary item, or "" when it was not set.
std::string Set(GuestContext* context, uint64_t manager, const std::string& name, const std::string& value) {
    if (!Fits(kNameText, name) || !Fits(kValueText, value)) {
        Log("cvars: %s is too long for the host scratch area (%zu + %zu characters): not set", name.substr(0, 64).c_str(),
            name.size(), value.size());
        return "";
    }
    WriteWide(kNameText, name);
    const uint64_t variable = manager == 0 ? 0 : hle::CallGuest(context, Method(manager, kFindSlot), {manager, kNameText, 1});
    if (variable == 0) {
        Log("cvars: %s not found: not set", name.c_str());
        return "";
    }
    WriteWide(kValueText, value);
    hle::CallGuest(context, Method(variable, kSetSlot), {variable, kValueText, kSetByCode});
    const std::string result = ReadBack(context, variable);
    if (result != "?" && result != value) {
        Log("cvars: %s=%s asked, the game kept %s", name.c_str(), value.c_str(), result.c_str());
    }
    return " " + name + "=" + result;
}

void NnMain(GuestContext* context, void*) {
    uint64_t manager = Manager();
    if (manager == 0) {
        hle::CallGuest(context, kManagerSetUp, {});
        manager = Manager();
    }
    std::string summary;
    for (const auto& [name, value] : g_wanted) summary += Set(context, manager, name, value);
    Log("cvars: set before the game started:%s", summary.c_str());
    hle::CallOriginal(context, g_nn_main);
}

} // namespace

Wanted WantedByOptions() {
    Wanted wanted;
    WantBloom(wanted);
    WantEffects(wanted);
    WantFreeText(wanted);
    return wanted;
}

void Install() {
    g_wanted = WantedByOptions();
    if (g_wanted.empty()) return;
    if (!code_check::Matches("cvars", {kManagerSetUp, kSecondRow}, ": the effect options do nothing")) return;
    g_nn_main = hle::OverrideGuestFunction("nnMain", NnMain, nullptr);
}

} // namespace rt::cvars
