// Shared by the frame tests: the guest window (reserved once per process),
// a scratch folder and reading a PNG back with stb_image.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <stb_image.h>

#include "memory/memory.h"

namespace frames_test {

inline void EnsureGuestWindow() {
    static const bool ready = (rt::g_mem.Init(), true);
    (void)ready;
}

// A fresh folder under the temporary folder, removed with the object.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag)
        : path_(std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> rgb; // decoded as 3 channels
};

inline Picture DecodePng(const std::string& path) {
    Picture picture;
    unsigned char* data = stbi_load(path.c_str(), &picture.width, &picture.height, &picture.channels, 3);
    if (data != nullptr) {
        picture.rgb.assign(data, data + static_cast<size_t>(picture.width) * picture.height * 3);
        stbi_image_free(data);
    }
    return picture;
}

// What file(1) says of a file, without the name.
inline std::string FileType(const std::string& path) {
    const std::string command = "file -b '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace frames_test
