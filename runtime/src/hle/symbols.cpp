// The symbol table of symbols.txt and the text form of guest addresses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "hle/load.h"
#include "hle/hle.h"
#include "rt.h"

namespace rt {
namespace {

// The longest text Describe returns, in characters; a long symbol name is cut there.
constexpr size_t kDescribeMax = 159;

// Built on first use and keyed by image offset, not guest address. The ordering is what Describe's
// nearest-symbol search and FindSymbol's ascending result rest on.
std::map<uint64_t, std::string>& Symbols() {
    static std::map<uint64_t, std::string> symbols;
    return symbols;
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

void CheckGameFile(const char* what, const std::string& path) {
    // With an error_code the query does not throw; a failed one shows in the status instead.
    // Symbolic links are followed, so a link to a regular file passes.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        Fatal("game: the %s %s does not exist", what, path.c_str());
    }
    if (std::filesystem::is_directory(status)) {
        Fatal("game: the %s %s is a folder, not a file", what, path.c_str());
    }
    if (!std::filesystem::is_regular_file(status)) {
        Fatal("game: the %s %s is not a regular file", what, path.c_str());
    }
    // Cleared so that an older failure is not reported as the reason; if the open leaves it at 0,
    // EIO stands in.
    errno = 0;
    if (!std::ifstream(path, std::ios::binary)) {
        Fatal("game: cannot read the %s %s: %s", what, path.c_str(), std::strerror(errno != 0 ? errno : EIO));
    }
}

void LoadSymbols(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The line "8f0 Foo" gives offset 0x8f0 and the name "Foo". The first blank is the split,
        // so further blanks stay in the name.
        const size_t blank = line.find(' ');
        if (line.empty() || blank == std::string::npos) {
            continue;
        }
        // The lifter writes plain lower-case hexadecimal; a line without a
        // number in front is not one of its lines and is skipped.
        const std::string number = line.substr(0, blank);
        char* end = nullptr;
        const unsigned long long offset = std::strtoull(number.c_str(), &end, 16);
        if (end == number.c_str()) {
            continue;
        }
        // emplace leaves an existing key alone, which is how the first name of an offset wins,
        // across several files too.
        Symbols().emplace(offset, line.substr(blank + 1));
    }
}

bool HaveSymbols() { return !Symbols().empty(); }

// Walks the whole table, as it is indexed by offset; one name may stand at several offsets.
std::vector<uint64_t> FindSymbol(const std::string& name) {
    std::vector<uint64_t> addresses;
    for (const auto& [offset, symbol] : Symbols()) {
        if (symbol == name) {
            addresses.push_back(kImageBase + offset);
        }
    }
    return addresses;
}

std::string Describe(uint64_t address) {
    std::string text = Hex(address);
    // Tested first, so a host address is never looked up among the image's symbols.
    if (address >= kHostFunctionBase && address < kHostFunctionEnd) {
        text += " (host:" + hle::HostFunctionName(address) + ")";
    } else if (address >= kImageBase && GameLoaded() && address - kImageBase < Game()->image_size) {
        const uint64_t offset = address - kImageBase;
        // upper_bound finds the first symbol past the offset, so the one before it is the nearest
        // at or below. With symbols at 0 and 0x40, offset 0x10 finds 0x40 and steps back to 0,
        // giving "+0x10". An offset before the first symbol, or an empty table, leaves just the
        // number.
        auto it = Symbols().upper_bound(offset);
        if (it != Symbols().begin()) {
            --it;
            text += " (" + it->second + "+" + Hex(offset - it->first) + ")";
        }
    }
    return text.substr(0, kDescribeMax);
}

} // namespace rt
