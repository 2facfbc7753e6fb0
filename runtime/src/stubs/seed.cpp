// Shader-stage extraction until the container readers land: the folder is
// checked for containers as the extraction does, and then nothing can be
// read from them yet.
#include <filesystem>

#include "seed/seed.h"

namespace rt::seed {
namespace {

bool HasContainers(const std::string& folder) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (extension == ".utoc" || extension == ".pak") {
            return true;
        }
    }
    return false;
}

} // namespace

bool ExtractStages(const std::string& containers_folder, const std::string&, int,
                   const std::function<void(double)>&, const std::atomic<bool>& cancel, ExtractStats*,
                   std::string* error) {
    if (!HasContainers(containers_folder)) {
        *error = "no .utoc or .pak in " + containers_folder;
        return false;
    }
    *error = cancel ? "cancelled" : "reading the containers is not built yet";
    return false;
}

} // namespace rt::seed
