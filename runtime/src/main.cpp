// The runtime program `ovit`: reads the command line, picks the mode
// (shader extraction, console build, shader-cache run or play) and brings
// the runtime up in its fixed order, ending in the window's event loop.
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "build/build.h"
#include "diag/diag.h"
#include "entry.h"
#include "env.h"
#include "hle/image.h"
#include "hle/load.h"
#include "memory/memory.h"
#include "nvn/nvn.h"
#include "options.h"
#include "platform/posix.h"
#include "resolution.h"
#include "rt.h"
#include "stderr_buffer.h"
#include "hle/hle.h"
#include "frontend/window.h"
#include "ui/ui.h"
#include "memory/write_track.h"

namespace {

// Play without image files on the command line takes the game from the
// build folder; the user folder becomes the working folder, so files the
// runtime writes under relative names land there.
void EnterUserDir() {
    // A game folder given relative to where the player started ovit keeps
    // pointing there after the working folder changes.
    const std::string game_dir = rt::env::Text("RT_GAME_DIR");
    if (!game_dir.empty() && std::filesystem::path(game_dir).is_relative()) {
        rt::env::Set("RT_GAME_DIR", std::filesystem::absolute(game_dir).lexically_normal().string());
    }
    std::error_code ignored;
    std::filesystem::create_directories(rt::options::UserDir(), ignored);
    std::filesystem::current_path(rt::options::UserDir(), ignored);
}

void SetUpProcess() {
    rt::platform::InitProcess();
    rt::g_mem.Init();
    rt::BufferStderr();
    rt::platform::InstallCrashReport(rt::LogGuestState);
    rt::writetrack::Init();
    if (rt::env::On("RT_WRITE_TRACK_SELFTEST")) {
        const bool passed = rt::writetrack::SelfTest();
        std::fflush(stderr);
        std::exit(passed ? 0 : 1);
    }
}

// The start screen; a run whose game files appeared only on it starts again
// with "--play" so the game's caches open with the files present.
void RunStartScreen(int argc, char** argv, const rt::CommandLine& line, bool from_build, bool files_present,
                    bool romfs, bool npdm) {
    if (!rt::ui::Wanted(argc, argv)) {
        return;
    }
    rt::ui::Run(from_build ? rt::build::BuiltMods() : rt::BuiltMods(), from_build, line.after_seed);
    rt::window::Reapply();
    rt::options::LogAll("chosen on the start screen");
    if (files_present || !from_build) {
        return;
    }
    rt::GameEnv(romfs, npdm);
    if (rt::GameFilesPresent()) {
        rt::Log("start screen: the game's caches were opened before its files existed: starting again (--play)");
        std::string error;
        rt::ExitInto("--play", &error);
        rt::Log("start screen: could not start again (%s): playing without the seeded caches", error.c_str());
    }
}

// Loads the built game module from the build folder; returns the image file.
std::string LoadFromBuildFolder(bool romfs, bool npdm) {
    const rt::build::Paths paths = rt::build::Where();
    std::string reason;
    if (!rt::build::Ready(&reason)) {
        rt::Fatal("%s Build it with ovit --build or on the start screen.", reason.c_str());
    }
    const std::string wanted = rt::build::WantedId();
    rt::GameEnv(romfs, npdm);
    rt::Log("game: files %s, build folder %s", paths.game.c_str(), paths.build.c_str());
    rt::LoadSymbols(paths.symbols);
    rt::LoadGame(paths.module.c_str(), wanted.c_str(), rt::build::ForgetBuild);
    return paths.image;
}

void InstallGameFixes(const std::vector<std::string>& enabled_mods) {
    bool frame_rate_mod = false;
    for (const std::string& mod : enabled_mods) {
        frame_rate_mod = frame_rate_mod || mod == rt::mods::kFrameRateMod;
    }
    if (frame_rate_mod) {
        if (rt::env::Text("RT_SEQUENCER_FIX") != "0") rt::sequencer_fix::Install();
        if (rt::env::Text("RT_BT_PACING") != "0") rt::bt_pacing::Install();
        if (rt::env::Text("RT_BRAMOCK_FIX") != "0") rt::bramock_fix::Install();
    }
    rt::bp_trace::Install();
    rt::cvars::Install();
    rt::speedup::Install();
    rt::nvn::Init();
    rt::nvn::tap::Init();
}

std::string SlotsFileBeside(const std::string& image) {
    const std::filesystem::path folder = std::filesystem::path(image).parent_path();
    return ((folder.empty() ? std::filesystem::path(".") : folder) / "slots.txt").string();
}

} // namespace

int main(int argc, char** argv) {
    // Help and a bad command line are answered before the log is attached,
    // so they reach the terminal and leave the log alone.
    rt::CommandLine line;
    if (const int code = rt::AnswerCommandLine(argc, argv, &line); code >= 0) {
        return code;
    }
    const bool seed_run = line.seed || line.after_seed;
    rt::platform::AttachOutput((std::filesystem::path(rt::options::UserDir()) / "ovit.log").string(), seed_run);
    if (line.extract) {
        return rt::ExtractShaders(line.positional[0], line.positional[1]);
    }
    if (line.game) {
        rt::env::Set("RT_GAME_DIR", *line.game);
    }
    rt::build::EnableShaderStep();
    rt::build::DispatchThroughRuntime(rt::ui::OverriddenFunctions());
    if (line.build) {
        return rt::build::Command(line.prepare);
    }
    if (line.seed) {
        return rt::ui::RunSeed();
    }

    const bool from_build = line.positional.empty();
    if (from_build) {
        EnterUserDir();
    }
    SetUpProcess();
    bool romfs = false;
    bool npdm = false;
    if (from_build) {
        romfs = rt::env::Text("RT_ROMFS").empty();
        npdm = rt::env::Text("RT_NPDM").empty();
        rt::GameEnv(romfs, npdm);
    } else {
        rt::CheckGameFile("image file", line.positional[0]);
        if (line.positional.size() >= 2) {
            rt::CheckGameFile("symbols file", line.positional[1]);
            rt::LoadSymbols(line.positional[1]);
        }
        rt::LoadGame(nullptr, nullptr);
    }
    const bool files_present = rt::GameFilesPresent();
    rt::diag::Start();
    rt::options::LogAll("at start");
    rt::window::Open();
    RunStartScreen(argc, argv, line, from_build, files_present, romfs, npdm);
    rt::resolution::LogChoice();

    const std::string image = from_build ? LoadFromBuildFolder(romfs, npdm) : line.positional[0];
    const std::vector<std::string> enabled_mods = rt::InstallImage(image);
    rt::hle::Init(SlotsFileBeside(image));
    InstallGameFixes(enabled_mods);
    rt::SetUpGuestMemory();
    // The trace's lines come from guest code, so its notice comes now.
    rt::WriteTraceNotice();
    std::thread(rt::RunGuestMain, rt::kMainStackBase).detach();
    rt::window::RunEventLoop();
}
