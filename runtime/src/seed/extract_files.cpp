// Stage files are written under a temporary name and renamed into place, so
// that a full or unwritable folder never leaves a partial file behind under
// the final name.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "seed/extract.h"

namespace rt::seed {

bool WriteAll(std::FILE* file, const uint8_t* data, size_t size) {
    return std::fwrite(data, 1, size, file) == size;
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, FileWriter writer,
                         std::string* error) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    bool ok = (size == 0 || writer(file, data, size)) && std::fflush(file) == 0;
    int reason = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = errno;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        *error = path + ": " + (reason != 0 ? std::strerror(reason) : "write failed");
    }
    return ok;
}

} // namespace rt::seed
