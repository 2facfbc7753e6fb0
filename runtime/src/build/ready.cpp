// Whether the build folder holds a build of the current game files, mods,
// tools and runtime; the build's id file.
#include <fstream>
#include <mutex>
#include <sstream>

#include "build/pipeline.h"
#include "seed/extract.h"

namespace rt::build {
namespace {

// The stamp of one module file as hashed last: the start screen asks for
// readiness once a second, and a file of the same size and time is not
// read again within one process.
struct Stamped {
    std::string path;
    uintmax_t size = 0;
    fs::file_time_type time;
    std::string stamp;
};

std::string HashedStamp(const std::string& path, uintmax_t size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    seed::Sha1 sha;
    std::vector<char> piece(size_t{1} << 20);
    uintmax_t read = 0;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<size_t>(in.gcount());
        sha.Update(reinterpret_cast<const uint8_t*>(piece.data()), got);
        read += got;
    }
    if (read != size) {
        return {};
    }
    const seed::Digest digest = sha.Finish();
    return std::to_string(size) + " " + seed::Hex(digest.data(), digest.size());
}

} // namespace

std::string ModuleStamp(const std::string& path) {
    static std::mutex mu;
    static Stamped last;
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    const fs::file_time_type time = error ? fs::file_time_type() : fs::last_write_time(path, error);
    if (error) {
        return {};
    }
    std::lock_guard lock(mu);
    if (last.path != path || last.size != size || last.time != time || last.stamp.empty()) {
        last = Stamped{path, size, time, HashedStamp(path, size)};
    }
    return last.stamp;
}

void ForgetBuild() {
    std::error_code ignored;
    fs::remove(Where().idFile, ignored);
}

std::map<std::string, std::vector<std::string>> ReadIdFile(const std::string& path) {
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)].push_back(line.substr(equals + 1));
        }
    }
    return values;
}

std::string IdFileText(const Plan& plan, const std::string& module_stamp) {
    std::string text = "id=" + plan.id + "\nmodule=" + module_stamp + "\n";
    for (const auto& [name, folder] : plan.mods) {
        text += "mod=" + name + "\n";
    }
    return text;
}

std::string WantedId(std::string* reason) {
    Plan plan;
    return MakePlan(plan, reason) ? plan.id : std::string();
}

bool Ready(std::string* reason) {
    Plan plan;
    if (!MakePlan(plan, reason)) {
        return false;
    }
    auto refuse = [&](const char* text) {
        if (reason != nullptr) {
            *reason = text;
        }
        return false;
    };
    for (const std::string& file : {plan.paths.module, plan.paths.image, plan.paths.symbols, plan.paths.idFile}) {
        if (!Exists(file)) {
            return refuse("The game is not built yet.");
        }
    }
    const auto ids = ReadIdFile(plan.paths.idFile);
    const auto id = ids.find("id");
    if (id == ids.end() || id->second.front() != plan.id) {
        return refuse("The game needs a new build (the game files, the mods or this runtime changed).");
    }
    // The module must be the file the build linked: one cut short or
    // changed since would not load, or run other code.
    const auto stamp = ids.find("module");
    if (stamp == ids.end() || stamp->second.front() != ModuleStamp(plan.paths.module)) {
        return refuse("The game module is not the one built (cut short or changed since): it needs a new build.");
    }
    return true;
}

std::vector<std::string> BuiltMods() {
    const auto values = ReadIdFile(Where().idFile);
    const auto mods = values.find("mod");
    return mods != values.end() ? mods->second : std::vector<std::string>();
}

} // namespace rt::build
