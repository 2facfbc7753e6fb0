// The settings page: one row per player option, each stored and written at
// once.
#include <cstdio>
#include <filesystem>
#include <imgui.h>

#include "build/build.h"
#include "options.h"
#include "ui/screen.h"
#include "ui/screen_logic.h"

namespace rt::ui {

namespace {

// Draws the table of player options and saves each accepted change as it is made. SettingsPage
// picks a row function from the option's source and the form of its values text, and the row
// functions pass what they accept to Store. ImGui rebuilds the page each frame, so half-typed text
// and messages live in Screen between frames.
void Store(const std::string& name, const std::string& value) {
    options::Save(name.c_str(), value);
    options::Write();
}

void ChoiceRow(const options::Option& option) {
    const Choice choice = ChoiceOf(option);
    // The stored value, not the one in effect; an empty one shows the default.
    std::string current = options::Saved(option.name.c_str());
    if (current.empty()) {
        current = option.default_value;
    }
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo(("##" + option.name).c_str(), Preview(choice, current).c_str())) {
        for (const auto& [value, label] : Offered(choice)) {
            if (ImGui::Selectable(label.c_str(), value == current)) {
                Store(option.name, value);
            }
        }
        ImGui::EndCombo();
    }
}

void SizeRow(Screen& screen, const options::Option& option) {
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##size", option.values.c_str(), screen.size_text.data(), screen.size_text.size());
    // Refers to the item drawn just before, so nothing may come between. Waiting for the end of
    // the edit keeps the "19" on the way to "1920x1080" from being refused. A refused text is not
    // stored, and its message stays until a later edit is accepted.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        const std::string text = screen.size_text.data();
        if (text.empty()) {
            Store(option.name, "");
            screen.size_error.clear();
        } else if (const auto size = NormalSize(text)) {
            Store(option.name, *size);
            screen.size_error.clear();
        } else {
            screen.size_error = SizeError(text);
        }
    }
    if (!screen.size_error.empty()) {
        ErrorText(screen.size_error);
    }
}

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

void FolderRow(Screen& screen, const options::Option& option) {
    // The first use creates a zero-filled array, which is an empty string.
    auto& text = screen.folder_text[option.name];
    const std::string hint = option.name == "RT_GAME_DIR"
                                 ? "the game's extracted files: a folder with exefs and romfs in it"
                                 : build::DefaultDir();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float browse = 2 * style.FramePadding.x + ImGui::CalcTextSize("Browse").x;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - browse - style.ItemSpacing.x);
    ImGui::InputTextWithHint("##folder", hint.c_str(), text.data(), text.size());
    // Must be read before the button is drawn, because it asks about the last item.
    bool edited = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::SameLine();
    if (ImGui::Button("Browse")) {
        BrowseFolder(option.name, text.data());
    }
    std::string picked;
    // The dialog runs on its own thread, so its answer turns up in a later frame. It is handed out
    // once and then treated like a typed edit; a path over 1023 characters is cut to fit.
    if (TakePickedFolder(option.name, &picked)) {
        std::snprintf(text.data(), text.size(), "%s", picked.c_str());
        edited = true;
    }
    std::string& note = screen.folder_notes[option.name];
    if (edited) {
        note.clear();
        const std::filesystem::path folder = text.data();
        // Either main or main.bin is enough. The note is only a warning: the folder is stored
        // regardless, and an empty text gives no note.
        if (option.name == "RT_GAME_DIR" && text[0] != '\0' && !Exists(folder / "exefs" / "main") &&
            !Exists(folder / "exefs" / "main.bin")) {
            note = "No game files here: the folder should hold exefs/main from the extracted game.";
        }
        Store(option.name, text.data());
        // Comes after Store so that the forced check follows the new value.
        CheckReady(screen, true);
    }
    if (!note.empty()) {
        ErrorText(note);
    }
}

} // namespace

void SettingsPage(Screen& screen) {
    Title("Settings");
    if (ImGui::BeginTable("settings", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch, 1.4f);
        for (const options::Option& option : options::All()) {
            if (option.name == "RT_MODS" || option.name == "RT_CVARS") {
                continue;
            }
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(option.label.c_str());
            ImGui::TableSetColumnIndex(1);
            // Folder rows share the labels "##folder" and "Browse"; the option's name keeps their
            // ImGui ids apart.
            ImGui::PushID(option.name.c_str());
            // Done once, before the row's widget, because repeating it each frame would keep
            // pulling the focus back.
            if (screen.focus_first) {
                ImGui::SetKeyboardFocusHere();
                screen.focus_first = false;
            }
            // A value from the environment is shown as text only and cannot be edited here.
            if (std::string(options::Source(option.name.c_str())) == "environment") {
                const char* value = options::Get(option.name.c_str());
                ImGui::TextDisabled("%s", value ? value : "");
                ImGui::TextDisabled("set by the environment variable %s", option.name.c_str());
            } else if (option.values == "<folder>") {
                // This exact match has to come before the search for '<', which "<folder>" would
                // also satisfy.
                FolderRow(screen, option);
            } else if (option.values.find('<') != std::string::npos) {
                SizeRow(screen, option);
            } else {
                ChoiceRow(option);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, ImGui::GetFontSize()));
    Back(screen);
}

} // namespace rt::ui
