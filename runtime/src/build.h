// The game build pipeline as start-up sees it: where the game files and the
// build lie, whether the build is usable, and the console build.
#pragma once

#include <string>
#include <vector>

namespace rt::build {

// The folders and files of the current build, as path texts.
struct Paths {
    std::string game;     // RT_GAME_DIR; empty when unset
    std::string build;    // RT_BUILD_DIR, or DefaultDir()
    std::string gen;      // build/gen: the lifter's output
    std::string obj;      // build/obj
    std::string module;   // build/libzrgame.so
    std::string idFile;   // build/zrgame.id
    std::string buildLog; // build/build.log
    std::string image;    // build/gen/image.bin
    std::string symbols;  // build/gen/symbols.txt
    std::string romfs;    // game/romfs; empty without a game folder
    std::string npdm;     // game/exefs/main.npdm; empty without a game folder
};

std::string DefaultDir();
Paths Where();
bool Ready(std::string* reason);
std::string WantedId();
std::vector<std::string> BuiltMods();
int Command(bool prepare);

} // namespace rt::build
