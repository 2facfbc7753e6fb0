// Extraction of the game's shader stages from its Unreal containers.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace rt::seed {

// Counters of one extraction, in the order start-up prints them.
struct ExtractStats {
    size_t containers = 0; // IoStore tables and pak containers read
    size_t chunks = 0;
    size_t entries = 0;
    size_t stages_written = 0;
    size_t blobs_not_split = 0;
    size_t chunks_hash_differs = 0;
};

// Extracts the shader stages of the IoStore and pak containers in
// containers_folder into output_folder; progress gets the done fraction.
// False with *error filled on failure. On success *error names the folders
// that could not be searched and the pak containers that could not be read
// (or not whole), "<path>: <reason>" one a line, or is empty.
bool ExtractStages(const std::string& containers_folder, const std::string& output_folder, int threads,
                   const std::function<void(double)>& progress, const std::atomic<bool>& cancel, ExtractStats* stats,
                   std::string* error);

} // namespace rt::seed
