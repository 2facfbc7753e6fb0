// The address that opens a folder in the desktop's file manager.
#include <filesystem>

#include "ui/screen_logic.h"

namespace rt::ui {

// Every byte but the unreserved ones and "/" is percent-encoded, so that
// '#', '%', '?' and blanks stay part of the path.
static std::string PercentEncoded(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string FolderUrl(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    return "file://" + PercentEncoded(absolute.lexically_normal().string());
}

} // namespace rt::ui
