// Whole-file reads and replacing writes of the build.
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

#include "build/pipeline.h"

namespace rt::build {

// A file that can't be opened gives the same empty string as an empty file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[1 << 16];
    // The last, short block makes read fail but still has a count: 70000 bytes come as 65536 and
    // then 4464.
    while (in.read(block, sizeof(block)) || in.gcount() > 0) {
        bytes.append(block, static_cast<size_t>(in.gcount()));
    }
    return bytes;
}

// Readers see the old content or the new, never a part, because the temporary lies in the same
// folder and is renamed over the path.
bool WriteFileReplacing(const fs::path& path, const std::string& bytes, std::string* error) {
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the test, so that errors of buffered bytes count too.
        out.flush();
        if (!out) {
            if (error != nullptr) {
                *error = "cannot write " + Utf8(temporary);
            }
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code code;
    fs::rename(temporary, path, code);
    if (code) {
        if (error != nullptr) {
            *error = code.message();
        }
        fs::remove(temporary, code);
        return false;
    }
    return true;
}

} // namespace rt::build
