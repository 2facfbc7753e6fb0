// The mods page: the mods found and built in, with what each changes; the
// selection is stored in RT_MODS.
#include <SDL.h>
#include <filesystem>
#include <imgui.h>

#include "options.h"
#include "ui/screen.h"
#include "ui/screen_logic.h"
#include "ui/ui.h"

namespace rt::ui {

// Draws the page anew each frame, with rows rebuilt from the folder on disk and the saved RT_MODS.
// A click is stored at once and shows in the rows of the next frame, so the page keeps no
// selection of its own. When RT_MODS comes from the environment, only its value is shown and
// nothing can be toggled.
void ModsPage(Screen& screen) {
    Title("Mods");
    const std::string folder = mods::Folder();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", folder.c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Open the mods folder")) {
        // With an error code a failed creation does not throw, and opening the folder is tried
        // regardless.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        SDL_OpenURL(FolderUrl(folder).c_str());
    }
    ImGui::Dummy(ImVec2(0, ImGui::GetFontSize() * 0.5f));
    if (std::string(options::Source("RT_MODS")) == "environment") {
        const char* value = options::Get("RT_MODS");
        ImGui::TextDisabled("Set by the environment variable RT_MODS=%s", value ? value : "");
    } else {
        const ModFacts facts{mods::HasExefs, mods::HasRomfs};
        const std::vector<ModRow> rows =
            ModRows(screen.built_mods, mods::Folders(), options::Saved("RT_MODS"), screen.can_build, facts);
        if (rows.empty()) {
            ImGui::TextDisabled("No mods found.");
        }
        for (const ModRow& row : rows) {
            // The focus goes to the next widget, the first row's box. Clearing the flag keeps
            // later frames from pulling it back there.
            if (screen.focus_first) {
                ImGui::SetKeyboardFocusHere();
                screen.focus_first = false;
            }
            bool checked = row.checked;
            if (!row.can_toggle) ImGui::BeginDisabled();
            // ImGui tells boxes apart by their label, which works because ModNames lists each name
            // once.
            if (ImGui::Checkbox(row.name.c_str(), &checked)) {
                options::Save("RT_MODS", ToggledSelection(rows, row.name, checked));
                options::Write();
            }
            if (!row.can_toggle) ImGui::EndDisabled();
            ImGui::SameLine();
            ImGui::TextDisabled("%s", row.note.c_str());
        }
    }
    ImGui::Dummy(ImVec2(0, ImGui::GetFontSize()));
    Back(screen);
}

} // namespace rt::ui
