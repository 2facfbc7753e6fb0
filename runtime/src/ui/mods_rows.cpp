// The rows of the mods page and the selection a toggled box stores.
#include <algorithm>

#include "ui/screen_logic.h"
#include "ui/ui.h"

namespace rt::ui {

// Builds the rows of the mods page from the built-in mods, the folders and the stored selection,
// and turns a toggled box back into text to store. ModRows merges the names and marks those that
// EnabledOf finds in the stored text; ToggledSelection then works from these rows alone.
static bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<std::string> ModNames(const std::vector<std::string>& built_mods,
                                  const std::vector<std::string>& folders) {
    std::vector<std::string> names;
    for (const auto* list : {&built_mods, &folders}) {
        for (const std::string& name : *list) {
            // The frame-rate mod gets no row here, and a mod both built in and present as a folder
            // gets one.
            if (name != mods::kFrameRateMod && !Contains(names, name)) {
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end()); // char_traits<char> compares bytes as unsigned
    return names;
}

std::vector<std::string> EnabledOf(const std::string& stored, const std::vector<std::string>& names) {
    if (stored == "all") {
        return names;
    }
    if (stored == "none") {
        return {};
    }
    return Split(stored, ',');
}

std::vector<ModRow> ModRows(const std::vector<std::string>& built_mods, const std::vector<std::string>& folders,
                            const std::string& stored, bool can_build, const ModFacts& facts) {
    const std::vector<std::string> names = ModNames(built_mods, folders);
    const std::vector<std::string> enabled = EnabledOf(stored, names);
    std::vector<ModRow> rows;
    for (const std::string& name : names) {
        ModRow row{name, true, Contains(enabled, name), Contains(enabled, name), ""};
        // Each question reads the disk, and has_code is asked only for mods outside the build.
        const bool files = facts.has_files(name);
        if (Contains(built_mods, name)) {
            row.note = files ? "code patch, game files" : "code patch";
        } else if (facts.has_code(name)) {
            // The box shows off and locked, but selected keeps what was stored, so toggling
            // another mod does not drop this one.
            row.can_toggle = false;
            row.checked = false;
            row.note = can_build ? "(code patch: build the game again to use it)"
                                 : "(patches the game's code: needs a build with it built in)";
        } else {
            row.note = files ? "game files" : "";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// "all" becomes a list of names at the first toggle: with rows a, b and c, unticking b stores
// "a,c". Turning the last one off gives an empty text.
std::string ToggledSelection(const std::vector<ModRow>& rows, const std::string& toggled, bool state) {
    std::string selection;
    for (const ModRow& row : rows) {
        const bool on = row.name == toggled ? state : row.selected;
        if (on) {
            selection += (selection.empty() ? "" : ",") + row.name;
        }
    }
    return selection;
}

} // namespace rt::ui
