// The run of "--seed": the build pipeline's shader step, shown on SDL's
// software renderer (no Vulkan device in this run), then a fresh run with
// "--after-seed" that opens the start screen on its build page.
#include <SDL.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "build/build.h"
#include "frontend/sdl_layer.h"
#include "options.h"
#include "rt.h"
#include "ui/screen.h"
#include "ui/screen_logic.h"
#include "ui/ui.h"

namespace rt::ui {

namespace {

// Runs the build's shader step by itself and shows its progress in a window, or on the console
// when none can be opened. RunSeed starts the build and hands the SeedWindow to ShowProgress,
// whose loop takes a fresh status each frame and lets Page draw it. The loop can end while the
// build is still winding down, so RunSeed waits until the stage is a final one and nothing runs
// before it calls ExitInto.
bool Ended(const build::Status& status) {
    return status.stage == build::Stage::Done || status.stage == build::Stage::Failed ||
           status.stage == build::Stage::Cancelled;
}

// RT_WINDOW_SIZE as "<w>x<h>" (1280 x 720 when unset or unreadable; the
// numbers read without overflow), at least 320 x 180.
void WindowSize(int* width, int* height) {
    *width = 1280;
    *height = 720;
    const char* value = options::Get("RT_WINDOW_SIZE");
    const std::string text = value ? value : "";
    const size_t x = text.find('x');
    int w = 0, h = 0;
    if (x != std::string::npos) {
        const auto a = std::from_chars(text.data(), text.data() + x, w);
        const auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
        // Both numbers must parse, or the default stays: "1920", "x720" and a number too large for
        // int all give 1280 x 720. Parsed sizes are clamped, so "100x100" becomes 320 x 180.
        if (a.ec == std::errc() && b.ec == std::errc()) {
            *width = std::clamp(w, kMinWidth, kMaxSide);
            *height = std::clamp(h, kMinHeight, kMaxSide);
        }
    }
}

// Window and renderer are both set after a successful OpenWindow and both null after a failed one.
// The cached size is the one the background was last made for; it starts at 0 x 0 so that the
// first real size builds it.
struct SeedWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* background = nullptr;
    int cached_w = 0, cached_h = 0;
};

bool OpenWindow(SeedWindow& w) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        Log("seed: no window (%s): building without one", SDL_GetError());
        return false;
    }
    // SDL can start without a usable display, so NoDisplay is asked as well. A non-empty answer is
    // the reason, and the subsystems just started are shut down again.
    const std::string no_display = sdl::NoDisplay();
    if (!no_display.empty()) {
        Log("seed: no window (%s): building without one", no_display.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        return false;
    }
    int width = 0, height = 0;
    WindowSize(&width, &height);
    const char* mode = options::Get("RT_WINDOW");
    // With high DPI allowed, the renderer's output can have more pixels than the window size asked
    // for, so ShowProgress asks the renderer for its size.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (mode && std::string(mode) == "borderless") flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window = SDL_CreateWindow("Quellbarrow Dudori", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                flags);
    if (!w.window) {
        Log("seed: no window (%s): building without one", SDL_GetError());
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) {
        Log("seed: no software renderer (%s): building without a window", SDL_GetError());
        SDL_DestroyWindow(w.window);
        w.window = nullptr;
        return false;
    }
    return true;
}

// The background picture cropped to the window's proportions and scaled
// to its size once per size.
SDL_Texture* MakeBackground(SDL_Renderer* renderer, int W, int H) {
    const std::string path = BackgroundPath();
    if (path.empty()) {
        return nullptr;
    }
    std::string error;
    auto picture = LoadPicture(path, &error);
    if (!picture) {
        Log("seed: background %s not loaded: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    // This surface borrows the picture's pixels instead of copying them, so picture must outlive
    // it.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(picture->rgba.data(), picture->width, picture->height,
                                                             32, picture->width * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
    // A 1280 x 720 window and a 1000 x 1000 picture give the crop {0, 219, 1000, 562}: 720 * 1000
    // / 1280 is 562, and (1000 - 562) / 2 is 219.
    const Rect c = SeedCrop(W, H, picture->width, picture->height);
    SDL_Rect crop{c.x, c.y, c.w, c.h};
    SDL_Texture* texture = nullptr;
    // Either surface can be null here; the stretch is then skipped and texture stays null.
    // SDL_FreeSurface accepts null, so the cleanup below needs no tests.
    if (source && scaled && SDL_SoftStretchLinear(source, &crop, scaled, nullptr) == 0) {
        texture = SDL_CreateTextureFromSurface(renderer, scaled);
    }
    if (texture) {
        Log("seed: background %s (%dx%d, scaled to %dx%d)", path.c_str(), picture->width, picture->height, W, H);
    } else {
        Log("seed: background %s not drawn: %s", path.c_str(), SDL_GetError());
    }
    SDL_FreeSurface(scaled);
    SDL_FreeSurface(source);
    return texture;
}

// Shows progress until the stage is final and the build no longer runs, then the error and a Back
// button. Cancel leaves closing alone: the loop in ShowProgress ends once the status says
// Cancelled. Back is what ends it after a failure.
void Page(const build::Status& status, bool running, bool& closing) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    const float f = ImGui::GetFontSize();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(3 * f, 3 * f));
    ImGui::Begin("seed", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    Title("Build");
    ImGui::PushTextWrapPos(0.0f);
    if (running || !Ended(status)) {
        ImGui::TextUnformatted(status.text.empty() ? "Building the shader cache" : status.text.c_str());
        const double sum = status.elapsed + status.remaining;
        // 30 s elapsed and 90 s remaining give 30 / 120 = 0.25. A negative remaining means there
        // is no estimate, and the test of sum keeps 0 / 0 out.
        const float fraction = status.remaining >= 0 && sum > 0 ? static_cast<float>(status.elapsed / sum)
                                                                : -static_cast<float>(ImGui::GetTime());
        std::string overlay;
        // Outside the Seed stage the overlay is an empty string, not null: for null ImGui would
        // print a percentage.
        if (status.stage == build::Stage::Seed && status.total != 0) {
            overlay = std::to_string(status.done) + " / " + std::to_string(status.total);
        }
        ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay.c_str());
        const std::string left = status.remaining >= 0 ? " - about " + MinSec(status.remaining) + " left" : "";
        ImGui::Text("%s%s", MinSec(status.elapsed).c_str(), left.c_str());
        ImGui::Dummy(ImVec2(0, f * 0.5f));
        if (ImGui::Button("Cancel", ImVec2(8 * f, 0))) build::Cancel();
    } else {
        ErrorText(status.error);
        ImGui::TextDisabled("Log: %s", build::Where().buildLog.c_str());
        ImGui::Dummy(ImVec2(0, f * 0.5f));
        if (ImGui::Button("Back", ImVec2(8 * f, 0))) closing = true;
    }
    ImGui::PopTextWrapPos();
    ImGui::End();
}

void ApplyStyle() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FrameRounding = 4;
    style.ItemSpacing.y = 8;
}

void ShowProgress(SeedWindow& w) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // Keeps ImGui from reading or writing an imgui.ini file.
    io.IniFilename = nullptr;
    AddScreenFonts();
    ApplyStyle();
    ImGui_ImplSDL2_InitForSDLRenderer(w.window);
    ImGui_ImplSDLRenderer_Init(w.renderer);
    SDL_ShowWindow(w.window);
    SDL_RaiseWindow(w.window);
    int64_t deadline = NowNs();
    bool closing = false;
    while (!closing) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            const bool close = event.type == SDL_QUIT ||
                               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
            // The test of closing makes the stop happen once even if both events arrive. The
            // current frame is still drawn before the loop ends.
            if (close && !closing) {
                Log("seed: window closed: cancelling");
                build::Stop();
                closing = true;
            }
        }
        // Status is read before running: a build that ends between the two calls leaves an old
        // stage with running false, and Page then shows progress for one more frame.
        const build::Status status = build::Get();
        const bool running = build::Running();
        if (!running && (status.stage == build::Stage::Done || status.stage == build::Stage::Cancelled)) {
            break;
        }
        int W = 1280, H = 720;
        if (SDL_GetRendererOutputSize(w.renderer, &W, &H) != 0) {
            W = 1280;
            H = 720;
        }
        // Text grows with the window but does not shrink below its base size: 1440 rows give 2.0,
        // 500 rows give 1.0.
        io.FontGlobalScale = std::max(static_cast<float>(H) / 720.0f, 1.0f);
        // The picture is rescaled only when the output size changes, and one that failed to load
        // is not tried again until then. The ImGui window turns transparent over a picture and
        // opaque without one.
        if (W != w.cached_w || H != w.cached_h) {
            if (w.background) SDL_DestroyTexture(w.background);
            w.background = nullptr;
            w.cached_w = W;
            w.cached_h = H;
            if (W > 0 && H > 0) w.background = MakeBackground(w.renderer, W, H);
            ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = w.background ? 0.0f : 1.0f;
        }
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        Page(status, running, closing);
        ImGui::Render();
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        // Alpha 183 of 255 is about 0.72, so the picture keeps roughly 28 percent of its
        // brightness. The fill has to come after the picture and before the ImGui draw data.
        if (w.background) {
            SDL_RenderCopy(w.renderer, w.background, nullptr, nullptr);
            SDL_SetRenderDrawBlendMode(w.renderer, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 183);
            SDL_RenderFillRect(w.renderer, nullptr);
        }
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(w.renderer);
        const int64_t now = NowNs();
        // One frame per 33 ms: with the deadline at 100 ms and now at 110, it moves to 133 and the
        // loop sleeps 23. If now is 150, it snaps to 150, so lost frames are not caught up.
        deadline = std::max(deadline + 33'000'000, now);
        if (now < deadline) SleepNs(deadline - now);
    }
    // The ImGui backends go before their context, and the texture before the renderer that owns
    // it.
    ImGui_ImplSDLRenderer_Shutdown();
    if (w.background) SDL_DestroyTexture(w.background);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
}

} // namespace

int RunSeed() {
    Log("seed: the shader cache, in a run of its own (no Vulkan device here)");
    SeedWindow window;
    const bool windowed = OpenWindow(window);
    if (!build::Start(build::Steps::ShadersOnly)) {
        return 1;
    }
    if (windowed) {
        ShowProgress(window);
    } else {
        build::FollowOnConsole(false);
    }
    // Needed after the window was closed, when the build may still be stopping. Both tests must
    // agree before the stage is read as the result.
    for (build::Status status = build::Get(); build::Running() || !Ended(status); status = build::Get()) {
        SleepNs(200'000'000);
    }
    const build::Stage stage = build::Get().stage;
    const int result = stage == build::Stage::Done ? 0 : 1;
    Log("seed: %s", build::StageName(stage));
    std::string why;
    // The code below is reached only if ExitInto returns, which counts as a failed start; the
    // build's result is then the exit code.
    ExitInto("--after-seed", &why);
    Log("seed: could not start the start screen again: %s", why.c_str());
    return result;
}

} // namespace rt::ui
