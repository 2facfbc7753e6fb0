// The build plan: the game's executables, the mods compiled in, the tools,
// and the build id that names everything the module is made from.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "build/pipeline.h"
#include "ui/ui.h"

namespace rt::build {
namespace {

// The module interface the entry file speaks (the descriptor's version).
constexpr int kModuleInterface = 3;

// Puts the high half of each byte first, so every byte gives two digits: 0x0a becomes "0a", and
// the 32 bytes of a module id become 64 digits.
std::string HexBytes(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The module id of an NSO file, or nothing when the file is not one.
std::optional<std::string> NsoModuleId(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[96];
    // A file that is missing or shorter than 96 bytes fails here, before the uninitialised header
    // is looked at.
    if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) {
        return std::nullopt;
    }
    if (header[0] != 'N' || header[1] != 'S' || header[2] != 'O' || header[3] != '0') {
        return std::nullopt;
    }
    // The id takes bytes 0x40 to 0x5f, which end exactly at the 96 bytes read; a field further on
    // would need a larger header.
    return HexBytes(header + 0x40, 32);
}

// The error_code overload does not throw: a path that cannot be examined counts as no regular
// file.
bool IsRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool IsDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Every regular file below a folder (links to folders not entered), in path
// order; an unreadable folder gives what could be listed.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        if (IsRegularFile(it->path())) {
            files.push_back(it->path());
        }
    }
    // Directory iteration has no defined order, and the hashes below depend on order, so without
    // the sort unchanged files could give a new id.
    std::sort(files.begin(), files.end());
    return files;
}

// The extensions are compared with case, so a folder holding only "x.IPS" has no patch.
bool HasPatch(const fs::path& exefs) {
    for (const fs::path& file : FilesBelow(exefs)) {
        const std::string extension = file.extension().native();
        if (extension == ".pchtxt" || extension == ".ips") {
            return true;
        }
    }
    return false;
}

// Adds to the map without clearing it: a mod whose folder name is already there replaces the
// earlier entry. A missing folder adds nothing.
void FindMods(const fs::path& folder, std::map<std::string, fs::path>& mods) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path mod = it->path();
        if (IsDirectory(mod) && IsDirectory(mod / "exefs") && HasPatch(mod / "exefs")) {
            mods[mod.filename().native()] = mod;
        }
    }
}

// The file's path relative to the folder, both made canonical first.
std::string RelativeSlashed(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    const fs::path canonical_file = fs::weakly_canonical(file, error);
    const fs::path canonical_folder = fs::weakly_canonical(folder, error);
    return Slashed(canonical_file.lexically_relative(canonical_folder));
}

// Covers what varies with the game and its mods, while RuntimeTag covers the tools. Of a mod, only
// its name and the files below exefs count, so a change elsewhere in its folder leaves the id as
// it was.
uint64_t PlanHash(const Plan& plan) {
    PieceHash hash;
    hash.Add("linux");
    for (const std::string& flag : LiftFlags()) {
        hash.Add(flag);
    }
    for (const Module& module : plan.modules) {
        // The stem drops ".bin", so "main" and "main.bin" with the same module id hash alike.
        hash.Add(module.path.stem().native() + " " + module.build_id);
    }
    for (const auto& [name, folder] : plan.mods) {
        hash.Add("mod " + name);
        for (const fs::path& file : FilesBelow(folder / "exefs")) {
            hash.Add(RelativeSlashed(file, folder));
            hash.Add(ReadFile(file));
        }
    }
    return hash.Value();
}

} // namespace

void PieceHash::Add(const std::string& piece) {
    for (const char c : piece) {
        value_ = (value_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    // XOR with zero changes nothing, so only the multiplication is left. The end mark keeps the
    // pieces "ab", "c" apart from "a", "bc".
    value_ *= 0x100000001b3ULL; // the zero byte that ends the piece
}

std::string Hex16(uint64_t value) {
    // Sixteen digits, padded with zeros, and the terminating null.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string RuntimeTag(const Tools& tools) {
    PieceHash hash;
    hash.Add("module interface " + std::to_string(kModuleInterface));
    hash.Add("lifter " + ToolIdentity(tools.lifter));
    for (const fs::path& file : FilesBelow(tools.game)) {
        hash.Add("game/" + RelativeSlashed(file, tools.game));
        // Contents are hashed rather than times, so copying the sources afresh keeps the tag and
        // editing one changes it.
        hash.Add(ReadFile(file));
    }
    for (const std::string& flag : CommonFlags()) {
        hash.Add(flag);
    }
    for (const std::string& flag : LinkFlags("")) {
        hash.Add(flag);
    }
    hash.Add(CompilerIdentity(tools));
    return Hex16(hash.Value());
}

std::vector<Module> GameModules(const fs::path& exefs) {
    std::vector<Module> modules;
    for (const char* name : kModuleNames) {
        fs::path candidate = exefs / name;
        std::error_code error;
        const fs::file_status status = fs::status(candidate, error);
        // The ".bin" name is tried only when the plain one is missing or cannot be examined. A
        // plain file that is no NSO does not fall back to it; that module is left out.
        if ((error || status.type() == fs::file_type::not_found) && Exists(exefs / (std::string(name) + ".bin"))) {
            candidate = exefs / (std::string(name) + ".bin");
        }
        if (const std::optional<std::string> id = NsoModuleId(candidate)) {
            modules.push_back({candidate, *id});
        }
    }
    return modules;
}

bool IsMainModule(const Module& module) { return module.path.stem() == "main"; }

// On false the plan is only partly filled and its id is not set by this call. The id comes last
// because PlanHash reads the modules and mods gathered before it.
bool MakePlan(Plan& plan, std::string* reason) {
    auto refuse = [&](const std::string& text) {
        if (reason != nullptr) {
            *reason = text;
        }
        return false;
    };
    plan.paths = Where();
    if (plan.paths.game.empty()) {
        return refuse("Choose the game files first (ovit --game=DIR, or Settings: Game files).");
    }
    plan.modules = GameModules(fs::path(plan.paths.game) / "exefs");
    // This iterator is used again for the id, so plan.modules must not change in between.
    const auto main = std::find_if(plan.modules.begin(), plan.modules.end(), IsMainModule);
    if (main == plan.modules.end()) {
        return refuse("No game code in " + plan.paths.game +
                      ": choose the extracted dump, the folder with exefs and romfs in it.");
    }
    plan.tools = FindTools();
    if (!plan.tools.error.empty()) {
        return refuse(plan.tools.error);
    }
    plan.mods.clear();
    FindMods(plan.tools.mods, plan.mods);
    // Searched second, so a mod here wins over one of the same name in the tools folder.
    FindMods(fs::path(mods::Folder()), plan.mods);
    // Three groups of 16 digits joined by "-", 50 characters in all; the middle one is the first 8
    // bytes of the main module's id. Ready compares the whole text, so a change in any group calls
    // for a new build.
    plan.id = RuntimeTag(plan.tools) + "-" + main->build_id.substr(0, 16) + "-" + Hex16(PlanHash(plan));
    return true;
}

} // namespace rt::build
