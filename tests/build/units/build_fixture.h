// Folders of the build tests: a temporary root, NSO headers, a tools folder
// whose compiler and linker are the host's, and the environment the build
// reads its folders from.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace build_test {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The 96-byte header of an NSO file whose module id starts with the byte.
inline std::string NsoHeader(unsigned char first_id_byte) {
    std::string header(96, '\0');
    header.replace(0, 4, "NSO0");
    for (int i = 0; i < 32; ++i) {
        header[0x40 + i] = static_cast<char>(first_id_byte + i);
    }
    return header;
}

class BuildFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/build-test-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("RT_SETTINGS", (root_ / "settings.ini").c_str(), 1);
        setenv("RT_HEADLESS", "1", 1);
        setenv("RT_GAME_DIR", (root_ / "game").c_str(), 1);
        setenv("RT_BUILD_DIR", (root_ / "build").c_str(), 1);
        setenv("RT_BUILD_TOOLS", (root_ / "tools").c_str(), 1);
        setenv("RT_MODS_DIR", (root_ / "mods").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A tools folder: a lifter file, links to the host's compiler and linker
    // and a copy of the game module's support sources.
    void MakeTools() {
        const fs::path tools = root_ / "tools";
        WriteText(tools / "kestrune", "#!/bin/sh\n");
        fs::create_directories(tools / "llvm" / "bin");
        fs::create_symlink(OVIT_TEST_CLANG, tools / "llvm" / "bin" / "clang");
        fs::create_symlink(OVIT_TEST_LLD, tools / "llvm" / "bin" / "ld.lld");
        fs::copy(OVIT_TEST_GAME_SOURCES, tools / "game", fs::copy_options::recursive);
    }

    void MakeGame() { WriteText(root_ / "game" / "exefs" / "main", NsoHeader(0xa0)); }

    fs::path root_;
};

} // namespace build_test
