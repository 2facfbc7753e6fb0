// The screens' fonts: a scalable TrueType font from the system (Debian's
// fonts-dejavu-core) at the base size and at twice it for titles, so that
// text stays smooth when the window scales it; ImGui's built-in bitmap font
// when the file is missing.
#include <imgui.h>

#include <atomic>
#include <string>
#include <sys/stat.h>

#include "env.h"
#include "rt.h"
#include "ui/screen.h"

namespace rt::ui {
namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The title font of the current context's atlas; null with the built-in one.
ImFont* g_title_font = nullptr;

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void AddScreenFonts() {
    ImGuiIO& io = ImGui::GetIO();
    const std::string path = env::Text("RT_UI_FONT").empty() ? kDefaultFont : env::Text("RT_UI_FONT");
    g_title_font = nullptr;
    if (IsFile(path)) {
        ImFont* base = io.Fonts->AddFontFromFileTTF(path.c_str(), kBaseFontSize);
        ImFont* title = base != nullptr ? io.Fonts->AddFontFromFileTTF(path.c_str(), 2 * kBaseFontSize) : nullptr;
        if (title != nullptr) {
            io.FontDefault = base;
            g_title_font = title;
            return;
        }
        io.Fonts->Clear();
    }
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) Log("start screen: no TrueType font at %s; the built-in bitmap font", path.c_str());
    ImFontConfig font;
    font.SizePixels = kBaseFontSize;
    io.Fonts->AddFontDefault(&font);
}

void Title(const char* text) {
    if (g_title_font != nullptr) {
        ImGui::PushFont(g_title_font);
        ImGui::TextUnformatted(text);
        ImGui::PopFont();
    } else {
        ImGui::SetWindowFontScale(2.0f);
        ImGui::TextUnformatted(text);
        ImGui::SetWindowFontScale(1.0f);
    }
    ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y * 0.5f));
}

} // namespace rt::ui
