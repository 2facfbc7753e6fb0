// The start screen: set-up on the NVN layer's device, the test script, the
// frame loop, the start page, the readiness check and the hand-over of the
// shader step to a run of its own.
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>
#include <utility>
#include <vector>

#include "build/build.h"
#include "env.h"
#include "frontend/input.h"
#include "frontend/sdl_layer.h"
#include "frontend/window.h"
#include "nvn/ui_target.h"
#include "nvn/vk_core.h"
#include "options.h"
#include "rt.h"
#include "ui/screen.h"
#include "ui/screen_logic.h"
#include "ui/ui.h"

namespace rt::ui {

namespace {

// Draws the start screen with ImGui on the NVN layer's Vulkan device until the player plays, quits
// or closes the window. Run fills a Screen, makes the ImGui context, waits for a render target,
// starts the backends and runs the test script; it then calls Frame until screen.leave is set, and
// ShutDown takes everything down. The Screen carries the state between them: page picks what
// DrawPage draws, and CheckReady keeps ready fresh for Play and for the script. The lookup here
// finds the Vulkan functions that ImGui's backend and the set-up code call.
PFN_vkVoidFunction LoadVulkan(const char* name, void*) {
    nvn::VkCore& core = nvn::Vk();
    PFN_vkVoidFunction fn = core.dld.vkGetDeviceProcAddr(*core.device->GetLogical(), name);
    // vkGetDeviceProcAddr gives null for instance-level names such as
    // vkGetPhysicalDeviceProperties, so those are looked up on the instance.
    return fn ? fn : core.dld.vkGetInstanceProcAddr(*core.instance, name);
}

bool IsQuit(const sdl::Event& event) {
    return event.type == sdl::EventType::Quit || event.type == sdl::EventType::CloseRequested;
}

// The "build" item and the Build button: a build up to the link.
bool StartBuild(Screen& screen) {
    if (!build::Start(build::Steps::UpToLink)) {
        return false;
    }
    // Kept only for a build that did start; a refused start leaves the earlier key in place.
    screen.build_key = CurrentBuildKey();
    return true;
}

struct Script {
    // Seconds after the screen is first shown. Negative means the script has no play item, which
    // Frame tests with play_at >= 0.
    double play_at = -1;
};

Script RunTestScript(Screen& screen, bool after_seed) {
    Script script;
    for (const std::string& item : Split(env::Text("RT_UI_TEST"), ',')) {
        double seconds = 0;
        if (std::sscanf(item.c_str(), "play@%lf", &seconds) == 1) {
            script.play_at = seconds;
        }
        if (item == "page=settings") {
            screen.page = 1;
        } else if (item == "page=mods") {
            screen.page = 2;
        } else if (item == "page=build") {
            screen.page = 3;
        } else if (item == "build") {
            // A run entered after the seed step skips this item, so a script that is still set
            // does not start the build again.
            if (screen.can_build && !after_seed) {
                StartBuild(screen);
            }
        } else if (item.rfind("set:", 0) == 0 && item.find('=') != std::string::npos) {
            // The first '=' ends the name, so a value may hold more of them. In "set:RT_FPS=60" it
            // stands at 10: the name is the 6 characters from 4, "RT_FPS", and the value starts at
            // 11, "60".
            const size_t equals = item.find('=');
            const std::string name = item.substr(4, equals - 4);
            options::Save(name.c_str(), item.substr(equals + 1)); // fatal for a name that is no player option
            options::Write();
        }
    }
    return script;
}

// Frame calls this on each pass, but it acts only once the build has ended at the stage that needs
// the shader step. On success the process is replaced by the new run and does not come back here.
void HandOverToSeedRun(Screen& screen) {
    if (!screen.can_build || screen.seed_handed_over || build::Running() ||
        build::Get().stage != build::Stage::SeedNext) {
        return;
    }
    // Set before the attempt, so a failed hand-over is shown once as an error and not tried again
    // on each frame.
    screen.seed_handed_over = true;
    Log("start screen: the shader cache is built by a run of its own (--seed): ending");
    nvn::KeepPipelineCacheFile();
    std::string why;
    // The lines below run only when ExitInto returns, which means that the new run did not start;
    // why then holds the cause.
    ExitInto("--seed", &why);
    screen.error = "Could not start the shader cache's build: " + why;
    Log("start screen: %s", screen.error.c_str());
}

[[noreturn]] void EndOnClose() {
    Log("start screen: window closed");
    // The build has to be stopped first, because nothing after Exit runs.
    build::Stop();
    Exit(0);
}

// The UI library reads keys as held or not once per frame, so a key that
// changes twice between two frames would go unseen (a tap, or two taps of
// one key in a slow frame): each key changes at most once a frame, and the
// keys and text after one that must wait, in their order, wait with it for
// the next frames.
std::vector<SDL_Event> g_late_keys;

bool IsKeyOrText(const SDL_Event& raw) {
    return raw.type == SDL_KEYDOWN || raw.type == SDL_KEYUP || raw.type == SDL_TEXTINPUT;
}

// Hands `raw` to the UI unless it must wait: keys and text wait behind
// anything waiting, and a key that already changed this frame waits.
void PassToUi(const SDL_Event& raw, std::vector<SDL_Scancode>& changed, std::vector<SDL_Event>& waiting) {
    if (IsKeyOrText(raw)) {
        // Once one event waits, later keys and text queue behind it even if their own key has not
        // changed. With A down, A up and B down in one frame, A down passes and the other two
        // wait; both pass in the next frame, in that order.
        if (!waiting.empty()) {
            waiting.push_back(raw);
            return;
        }
        if (raw.type != SDL_TEXTINPUT) {
            const SDL_Scancode key = raw.key.keysym.scancode;
            const bool repeat = raw.type == SDL_KEYDOWN && raw.key.repeat != 0;
            // A repeat does not change whether the key is held, so it may pass after the key's own
            // press. It is still noted below, so a release in the same frame as a repeat waits for
            // the next one.
            if (!repeat && std::find(changed.begin(), changed.end(), key) != changed.end()) {
                waiting.push_back(raw);
                return;
            }
            changed.push_back(key);
        }
    }
    ImGui_ImplSDL2_ProcessEvent(&raw);
}

void DrainEvents() {
    std::vector<SDL_Scancode> changed;
    std::vector<SDL_Event> waiting;
    // Events left from the last frame go first, ahead of newly polled ones, to keep the order of
    // typing. The exchange empties the global before the loop; whatever must wait again collects
    // in waiting and is stored back at the end.
    for (const SDL_Event& late : std::exchange(g_late_keys, {})) {
        PassToUi(late, changed, waiting);
    }
    sdl::Event event;
    while (sdl::PollEvent(&event)) {
        PassToUi(event.Raw(), changed, waiting);
        if (event.type == sdl::EventType::PadAdded || event.type == sdl::EventType::PadRemoved) {
            input::OnEvent(event);
        }
        if (IsQuit(event)) {
            EndOnClose();
        }
    }
    g_late_keys = std::move(waiting);
}

void StartPage(Screen& screen) {
    const float f = ImGui::GetFontSize();
    const ImVec2 button(12 * f, 2.2f * f);
    // Play, Settings, Mods and Quit, and Build when the screen can build. This must match the
    // buttons drawn below, since the panel's height is worked out from it.
    const int buttons = screen.can_build ? 5 : 4;
    if (screen.background) {
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float h = static_cast<float>(buttons) * 2.2f * f + static_cast<float>(buttons - 1) * spacing;
        // Places the column 4 font heights above the window's bottom, but not above the current
        // cursor when the window is too low. With f = 20, 5 buttons and a spacing of 8, h is 5 *
        // 44 + 4 * 8 = 252, so in a 720 high window the column starts at 720 - 252 - 80 = 388.
        ImGui::SetCursorPosY(std::max(ImGui::GetWindowHeight() - h - 4 * f, ImGui::GetCursorPosY()));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The dark panel reaches one font height past the buttons on each side. It is added to the
        // draw list before them, so they are drawn on top of it.
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x - f, at.y - f), ImVec2(at.x + 12 * f + f, at.y + h + f),
                                                  IM_COL32(0, 0, 0, 0xAA), 0.6f * f);
    } else {
        Title("Quellbarrow Dudori");
        ImGui::TextDisabled("Varko & Ketto: Quellbarrow, compiled for PC - beta");
        ImGui::Dummy(ImVec2(0, 2 * f));
    }
    if (screen.focus_first) {
        // Focus goes to the next control submitted, so this has to stay directly before Play. The
        // flag is cleared at once; otherwise focus would jump back to Play on each frame.
        ImGui::SetKeyboardFocusHere();
        screen.focus_first = false;
    }
    if (ImGui::Button("Play", button)) {
        // Forced, so the choice rests on the state at the press and not on one up to a second old.
        // While a build runs the check keeps the old ready value, which is why Running is asked as
        // well.
        CheckReady(screen, true);
        if (screen.ready && !build::Running()) {
            screen.leave = true;
        } else {
            GoTo(screen, 3);
        }
    }
    // Without can_build the && stops before the call, so the button is not even drawn.
    if (screen.can_build && ImGui::Button("Build", button)) GoTo(screen, 3);
    if (ImGui::Button("Settings", button)) GoTo(screen, 1);
    if (ImGui::Button("Mods", button)) GoTo(screen, 2);
    if (ImGui::Button("Quit", button)) {
        Log("start screen: quit");
        build::Stop();
        Exit(0);
    }
    if (!screen.background) {
        ImGui::Dummy(ImVec2(0, f));
        ImGui::TextDisabled("Settings file: %s", options::SettingsPath().c_str());
    }
}

// Whether a control (a text field being edited, say) was active when the
// frame began: Escape then belongs to it, even though the field lets go of
// it before Back looks.
bool g_active_at_start = false;

void DrawPage(Screen& screen) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    const float f = ImGui::GetFontSize();
    // Begin reads the padding, so it is pushed before and popped right after; popups and child
    // windows opened by the pages keep the normal one.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(3 * f, 3 * f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("start", nullptr, flags);
    ImGui::PopStyleVar();
    switch (screen.page) {
    case 1: SettingsPage(screen); break;
    case 2: ModsPage(screen); break;
    case 3: BuildPage(screen); break;
    // Page 0 and any number without a page of its own show the start page.
    default: StartPage(screen); break;
    }
    ImGui::End();
}

// The gamepad's confirm and cancel exchanged when the bottom button does
// not confirm.
void ApplyConfirmSwap() {
    if (input::BottomConfirms()) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    std::swap(io.NavInputs[ImGuiNavInput_Activate], io.NavInputs[ImGuiNavInput_Cancel]);
}

// Enter and keypad Enter activate the focused control as Space does (the
// library maps only Space to activation; a player presses Enter).
void EnterActivates() {
    ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyDown(io.KeyMap[ImGuiKey_Enter]) || ImGui::IsKeyDown(io.KeyMap[ImGuiKey_KeyPadEnter])) {
        // The maximum keeps a gamepad press that is already there.
        io.NavInputs[ImGuiNavInput_Activate] = std::max(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
    }
}

// One pass of the frame loop; false when the loop ends.
bool Frame(Screen& screen, SDL_Window* window, int64_t shown, double play_at, int64_t& deadline) {
    // The readiness check comes first, so the hand-over and the scripted play below see its result
    // in the same pass.
    CheckReady(screen, false);
    HandOverToSeedRun(screen);
    // Scripted play waits for its time, for a running build to end and for ready. With play_at =
    // 2.5 it fires on the first pass at least 2.5 s after shown, or later if the build is not
    // ready by then.
    if (play_at >= 0 && !build::Running() && screen.ready &&
        static_cast<double>(NowNs() - shown) / 1e9 >= play_at) {
        Log("start screen: RT_UI_TEST: play");
        screen.leave = true;
        return false;
    }
    DrainEvents();
    // A minimized window draws nothing, but events, the readiness check and the hand-over go on,
    // about 20 times a second.
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
        SleepNs(50'000'000);
        return true;
    }
    int width = 1280, height = 720;
    if (!sdl::PixelSize(window, &width, &height)) {
        width = 1280;
        height = 720;
    }
    // Text is sized for 720 lines and grows with the window, but does not shrink below that: 1440
    // gives 2.0, while 540 gives 1.0 and not 0.75.
    ImGui::GetIO().FontGlobalScale = std::max(static_cast<float>(height) / 720.0f, 1.0f);
    ImGui_ImplVulkan_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The order matters from here to NewFrame. The SDL backend has just filled NavInputs, and
    // NewFrame reads them, so changes must come between the two. The swap goes before
    // EnterActivates; the other way round, Enter would be swapped into Cancel.
    ApplyConfirmSwap();
    EnterActivates();
    g_active_at_start = ImGui::IsAnyItemActive(); // before the library's navigation lets go of it
    ImGui::NewFrame();
    if (screen.background) {
        DrawBackground(screen.background, screen.page == 0 ? 0.0f : kDim);
    }
    DrawPage(screen);
    ImGui::Render();
    VkExtent2D extent{};
    nvn::ShowUi(
        [](VkCommandBuffer command) {
            // The command buffer is made known only while ImGui's draw data is recorded into it,
            // and withdrawn before the callback returns.
            SetRecordingCommandBuffer(command);
            ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), command);
            SetRecordingCommandBuffer(nullptr);
        },
        &extent);
    const int64_t now = NowNs();
    // Paces the loop to one frame per 16 ms. With the old deadline at 100 ms and now at 105, the
    // new one is 116 and the sleep 11 ms. At 150 the deadline becomes 150 with no sleep, so a slow
    // frame is not followed by a burst of short ones.
    deadline = std::max(deadline + 16'000'000, now);
    if (now < deadline) {
        SleepNs(deadline - now);
    }
    return !screen.leave;
}

// The font atlas, uploaded once through a command buffer of its own.
void UploadFonts() {
    nvn::VkCore& core = nvn::Vk();
    const VkDevice device = *core.device->GetLogical();
    auto fn = [](const char* name) { return LoadVulkan(name, nullptr); };
    auto create_pool = reinterpret_cast<PFN_vkCreateCommandPool>(fn("vkCreateCommandPool"));
    auto destroy_pool = reinterpret_cast<PFN_vkDestroyCommandPool>(fn("vkDestroyCommandPool"));
    auto allocate = reinterpret_cast<PFN_vkAllocateCommandBuffers>(fn("vkAllocateCommandBuffers"));
    auto begin = reinterpret_cast<PFN_vkBeginCommandBuffer>(fn("vkBeginCommandBuffer"));
    auto end = reinterpret_cast<PFN_vkEndCommandBuffer>(fn("vkEndCommandBuffer"));
    auto submit = reinterpret_cast<PFN_vkQueueSubmit>(fn("vkQueueSubmit"));
    auto wait_idle = reinterpret_cast<PFN_vkQueueWaitIdle>(fn("vkQueueWaitIdle"));
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = core.device->GetGraphicsFamily();
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer command = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    // The comma puts the new pool into alloc between the two calls, and || skips the allocation
    // when there is no pool.
    if (create_pool(device, &pool_info, nullptr, &pool) != VK_SUCCESS ||
        (alloc.commandPool = pool, allocate(device, &alloc, &command)) != VK_SUCCESS) {
        Fatal("start screen: ImGui's Vulkan backend did not start");
    }
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    begin(command, &info);
    ImGui_ImplVulkan_CreateFontsTexture(command);
    end(command);
    VkSubmitInfo submit_info{};
    submit_info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit_info.commandBufferCount = 1;
    submit_info.pCommandBuffers = &command;
    {
        // Vulkan wants access to a queue serialized, so the lock is held for the submit and for
        // the wait.
        std::lock_guard queue(nvn::QueueLock());
        const VkQueue q = *core.device->GetGraphicsQueue();
        submit(q, 1, &submit_info, VK_NULL_HANDLE);
        // The upload has to finish before the staging objects and the command pool are destroyed
        // below; both are in use until then.
        wait_idle(q);
    }
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    destroy_pool(device, pool, nullptr);
}

VkDescriptorPool MakeDescriptorPool() {
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Vulkan allows sets to be given back one at a time only to a pool made with this flag.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    // Each set holds one combined image sampler, so at most 16 textures can have a set at the same
    // time.
    info.maxSets = 16;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    auto create = reinterpret_cast<PFN_vkCreateDescriptorPool>(LoadVulkan("vkCreateDescriptorPool", nullptr));
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!create || create(*nvn::Vk().device->GetLogical(), &info, nullptr, &pool) != VK_SUCCESS) {
        Fatal("start screen: ImGui's Vulkan backend did not start");
    }
    return pool;
}

void SetUpImGui(Screen& screen) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // Keeps ImGui from reading or writing its own settings file.
    io.IniFilename = nullptr;
    // The fonts must be in the atlas before StartBackends uploads it.
    AddScreenFonts();
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FrameRounding = 4;
    style.ItemSpacing.y = 8;
    screen.background = LoadBackground();
    if (screen.background) {
        // The page's window covers the whole viewport, so its fill is made clear to let the
        // picture beneath show through. Without a picture the fill stays.
        style.Colors[ImGuiCol_WindowBg].w = 0;
    }
}

void WaitForTarget(VkRenderPass* pass, uint32_t* images, VkFormat* format) {
    // Tries again every 50 ms until the NVN layer has a target to draw to. Events are polled
    // meanwhile, so the window can still be closed; Run starts no build before this returns, so
    // there is none to stop.
    while (!nvn::UiTarget(pass, images, format)) {
        sdl::Event event;
        while (sdl::PollEvent(&event)) {
            if (IsQuit(event)) {
                Exit(0);
            }
        }
        SleepNs(50'000'000);
    }
}

// Starts ImGui's SDL and Vulkan backends; the descriptor pool it returns is
// the start screen's own, destroyed at ShutDown.
VkDescriptorPool StartBackends(SDL_Window* window, VkRenderPass pass, uint32_t images) {
    nvn::VkCore& core = nvn::Vk();
    // Has to come before the backend's other Vulkan calls, which go through the pointers loaded
    // here.
    if (!ImGui_ImplVulkan_LoadFunctions(LoadVulkan, nullptr)) {
        Fatal("start screen: ImGui could not load Vulkan's functions");
    }
    auto get_queue = reinterpret_cast<PFN_vkGetDeviceQueue>(LoadVulkan("vkGetDeviceQueue", nullptr));
    VkQueue queue = VK_NULL_HANDLE;
    get_queue(*core.device->GetLogical(), core.device->GetGraphicsFamily(), 0, &queue);
    ImGui_ImplSDL2_InitForVulkan(window);
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = *core.instance;
    info.PhysicalDevice = core.device->GetPhysical();
    info.Device = *core.device->GetLogical();
    info.QueueFamily = core.device->GetGraphicsFamily();
    info.Queue = queue;
    const VkDescriptorPool pool = MakeDescriptorPool();
    info.DescriptorPool = pool;
    info.MinImageCount = 2;
    // The backend cycles through this many sets of vertex and index buffers, one more than there
    // are images, and wants at least MinImageCount: 3 images give 4, and 1 image gives max(1, 2) +
    // 1 = 3.
    info.ImageCount = std::max(images, 2u) + 1;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    // The backend builds its pipeline for this render pass, so the UI must be drawn in that pass
    // or one compatible with it.
    if (!ImGui_ImplVulkan_Init(&info, pass)) {
        Fatal("start screen: ImGui's Vulkan backend did not start");
    }
    UploadFonts();
    return pool;
}

void ShutDown(Screen& screen, VkDescriptorPool pool) {
    Log("start screen: play");
    // Drawing ends first, then the Vulkan backend, its pool, the picture and the SDL backend go.
    // The ImGui context is last, because both backends keep their state in it.
    nvn::EndUi();
    {
        std::lock_guard queue(nvn::QueueLock());
        ImGui_ImplVulkan_Shutdown();
        // Its sets went with ImGui's objects; the pool is ours.
        auto destroy = reinterpret_cast<PFN_vkDestroyDescriptorPool>(LoadVulkan("vkDestroyDescriptorPool", nullptr));
        destroy(*nvn::Vk().device->GetLogical(), pool, nullptr);
    }
    FreeBackground(screen.background);
    screen.background = nullptr;
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

} // namespace

void* VulkanFunction(const char* name) { return reinterpret_cast<void*>(LoadVulkan(name, nullptr)); }

std::string CurrentBuildKey() {
    const build::Paths paths = build::Where();
    // A change of either folder gives another key: "/g" and "/b" give "/g|/b".
    return paths.game + "|" + paths.build;
}

// Page 0 is the start page, 1 the settings, 2 the mods and 3 the build. The focus request stays
// set until a page takes it up, as StartPage does.
void GoTo(Screen& screen, uint32_t page) {
    screen.page = page;
    screen.focus_first = true;
}

// Refreshes ready, reason and built_mods, at most once a second unless forced. Without can_build
// it changes nothing, so built_mods stays as Run was given it.
void CheckReady(Screen& screen, bool force) {
    if (!screen.can_build) {
        return;
    }
    const int64_t now = NowNs();
    if (!force && now - screen.last_check <= 999'999'999) {
        return;
    }
    // Noted even when a running build stops the check below. The old results then stay, and after
    // the build ends an unforced check may come up to a second later.
    screen.last_check = now;
    if (build::Running()) {
        return;
    }
    // Cleared first, so an old reason does not outlast a check that gives none.
    screen.reason.clear();
    screen.ready = build::Ready(&screen.reason);
    screen.built_mods = build::BuiltMods();
}

void Back(Screen& screen) {
    const bool pressed = ImGui::Button("Back", ImVec2(8 * ImGui::GetFontSize(), 0));
    const ImGuiIO& io = ImGui::GetIO();
    // Escape and the gamepad's cancel count only when no control is being edited and no popup is
    // open, since they then belong to that control or popup. A click on the button itself counts
    // regardless.
    const bool idle = !g_active_at_start && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool cancel = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) ||
                        (io.NavInputs[ImGuiNavInput_Cancel] > 0 && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0);
    if (pressed || (idle && cancel)) {
        GoTo(screen, 0);
    }
}

void ErrorText(const std::string& text) {
    // The text goes in as an argument, so a percent sign in it is printed and not read as a
    // format.
    ImGui::TextColored(ImVec4(kErrorColour[0], kErrorColour[1], kErrorColour[2], kErrorColour[3]), "%s", text.c_str());
}

void Run(const std::vector<std::string>& built_mods, bool can_build, bool after_seed) {
    Screen screen;
    screen.built_mods = built_mods;
    screen.can_build = can_build;
    screen.page = after_seed ? 3 : 0;
    for (const options::Option& option : options::All()) {
        if (option.values == "<folder>") {
            // The text fields edit fixed buffers, so each saved folder is copied into one;
            // anything past 1023 bytes is cut off.
            std::snprintf(screen.folder_text[option.name].data(), 1024, "%s",
                          options::Saved(option.name.c_str()).c_str());
        }
    }
    // Forced, so the first frame and the script already have a readiness result.
    CheckReady(screen, true);
    std::snprintf(screen.size_text.data(), screen.size_text.size(), "%s", options::Saved("RT_WINDOW_SIZE").c_str());
    SDL_Window* window = window::Sdl();
    SetUpImGui(screen);
    VkRenderPass pass = VK_NULL_HANDLE;
    uint32_t images = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    WaitForTarget(&pass, &images, &format);
    const VkDescriptorPool pool = StartBackends(window, pass, images);
    Log("start screen: shown (ImGui %s; settings file %s)", ImGui::GetVersion(), options::SettingsPath().c_str());
    // The start of the clock for "play@", taken once the backends are up, so the wait for a target
    // does not count.
    const int64_t shown = NowNs();
    int64_t deadline = shown;
    const Script script = RunTestScript(screen, after_seed);
    while (!screen.leave && Frame(screen, window, shown, script.play_at, deadline)) {
    }
    ShutDown(screen, pool);
}

} // namespace rt::ui
