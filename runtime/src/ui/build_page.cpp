// The build page: where the game and the build lie, the build's progress
// and outcome, and the buttons that start and cancel it.
#include <imgui.h>

#include "build/build.h"
#include "rt.h"
#include "ui/screen.h"
#include "ui/screen_logic.h"

namespace rt::ui {

namespace {

// ImGui gives keyboard focus to the next widget submitted, so this must run directly before the
// button meant to receive it. Clearing the flag makes it happen once; otherwise focus would be
// pulled back on every frame.
void FocusFirst(Screen& screen) {
    if (screen.focus_first) {
        ImGui::SetKeyboardFocusHere();
        screen.focus_first = false;
    }
}

void Progress(Screen& screen, const build::Status& status) {
    const float f = ImGui::GetFontSize();
    ImGui::TextUnformatted(status.text.c_str());
    // A negative remaining time means there is no estimate yet. With 30 s elapsed and 90 s
    // remaining the bar stands at 30 / 120 = 0.25. Without an estimate, or with a sum of zero, the
    // negated clock is passed instead, which ImGui draws as a moving indeterminate bar.
    const bool estimate = status.remaining >= 0;
    const double sum = status.elapsed + status.remaining;
    const float fraction = estimate && sum > 0 ? static_cast<float>(status.elapsed / sum)
                                               : -static_cast<float>(ImGui::GetTime());
    std::string overlay;
    if (status.stage == build::Stage::Compile && status.total != 0) {
        overlay = std::to_string(status.done) + " / " + std::to_string(status.total);
    }
    // The overlay pointer is never null, so outside the compile stage the bar shows no text
    // instead of ImGui's default percentage.
    ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay.c_str());
    const std::string left = estimate ? " - about " + MinSec(status.remaining) + " left" : "";
    ImGui::Text("%s%s", MinSec(status.elapsed).c_str(), left.c_str());
    ImGui::Dummy(ImVec2(0, f * 0.5f));
    FocusFirst(screen);
    if (ImGui::Button("Cancel", ImVec2(8 * f, 0))) {
        build::Cancel();
    }
}

void Outcome(Screen& screen, const build::Status& status, const build::Paths& paths) {
    const float f = ImGui::GetFontSize();
    // The last build's result counts only for the pair of folders it was started with. After
    // either path changes the key no longer matches, and the old outcome is hidden while readiness
    // is still shown.
    const bool same = paths.game + "|" + paths.build == screen.build_key;
    if (same && status.stage == build::Stage::SeedNext) {
        ImGui::TextUnformatted(status.text.c_str());
    }
    if (!screen.error.empty()) {
        ErrorText(screen.error);
    }
    bool readiness = true;
    if (same && status.stage == build::Stage::Done) {
        ImGui::Text("Built in %s.", MinSec(status.elapsed).c_str());
    } else if (same && status.stage == build::Stage::Cancelled) {
        ImGui::TextUnformatted("Cancelled.");
    } else if (same && status.stage == build::Stage::Failed) {
        ErrorText(status.error);
        ImGui::TextDisabled("Log: %s", paths.buildLog.c_str());
        // A failed build shows its own error and log path, so the readiness line is left out.
        readiness = false;
    }
    if (readiness) {
        if (screen.ready) {
            ImGui::TextUnformatted("Up to date.");
        } else {
            ErrorText(screen.reason);
        }
    }
    ImGui::Dummy(ImVec2(0, f * 0.5f));
    FocusFirst(screen);
    // The build is started only on a click, because && evaluates Start second. If Start returns
    // false, the key and the earlier error stay as they were.
    if (ImGui::Button(screen.ready ? "Rebuild" : "Build", ImVec2(8 * f, 0)) &&
        build::Start(build::Steps::UpToLink)) {
        screen.build_key = paths.game + "|" + paths.build;
        screen.seed_handed_over = false;
        screen.error.clear();
        Log("start screen: build");
    }
}

} // namespace

void BuildPage(Screen& screen) {
    Title("Build");
    const build::Paths paths = build::Where();
    const build::Status status = build::Get();
    const bool running = build::Running();
    // Position 0 wraps text at the window's edge, which long paths and error messages need. The
    // push must be matched by the pop below on both branches.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("Game files: %s", paths.game.empty() ? "not chosen (Settings)" : paths.game.c_str());
    ImGui::TextDisabled("Build folder: %s", paths.build.c_str());
    ImGui::Dummy(ImVec2(0, ImGui::GetFontSize() * 0.5f));
    if (running) {
        Progress(screen, status);
    } else {
        Outcome(screen, status, paths);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, ImGui::GetFontSize()));
    Back(screen);
}

} // namespace rt::ui
