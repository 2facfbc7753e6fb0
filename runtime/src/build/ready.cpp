// Whether the build folder holds a build of the current game files, mods,
// tools and runtime; the build's id file.
#include <sstream>

#include "build/pipeline.h"

namespace rt::build {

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

std::string IdFileText(const Plan& plan) {
    std::string text = "id=" + plan.id + "\n";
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
    return true;
}

std::vector<std::string> BuiltMods() {
    const auto values = ReadIdFile(Where().idFile);
    const auto mods = values.find("mod");
    return mods != values.end() ? mods->second : std::vector<std::string>();
}

} // namespace rt::build
