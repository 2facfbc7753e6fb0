// Pipeline-cache seeding: the game's extracted shader stages (a folder of
// "<hash>.ctrl", ".code" and ".asm" files) translated ahead of play into
// the driver's pipeline cache and the shader store, either in a run of its
// own (RT_NVN_SEED_ONLY) or beside play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rt::nvn {

// Starts the seeding once per process when RT_NVN_SEED names a folder;
// `wait` returns after every worker has ended, else they run detached.
void StartSeed(bool negative_one_to_one, bool wait);

// The stems of the folder's ".ctrl" files, sorted by bytes.
std::vector<std::string> SeedNames(const std::filesystem::path& folder);
// FNV-1a 64 over the names one after another.
uint64_t SeedNamesHash(const std::vector<std::string>& names);
// The marker's line: device, driver, stages, depth mode, then `store`
// (the shader store's tag or "no store").
std::string SeedMarkerText(const char* device_name, uint32_t driver_version, const std::vector<std::string>& names,
                           bool negative_one_to_one, const std::string& store);
// The marker's second line: the shader store's entries when it was written.
std::string SeedMarkerStore(size_t entries);
// The entries a marker file's text records when it begins with
// `marker_text`; empty when it is another marker or damaged.
std::optional<size_t> SeedMarkerEntries(const std::string& file_text, const std::string& marker_text);
// Workers on `hardware` threads: a quarter of them, 4 at most, one below
// 8; RT_NVN_SEED_THREADS (`wanted`) can only lower the count.
uint32_t SeedWorkers(uint32_t hardware, const std::optional<std::string>& wanted);

// The constant-buffer answer while seeding: each distinct word of buffer 2
// gets a bit of its own (32 at most), every other buffer reads 0.
uint32_t SeedCbuf(uint32_t buffer, uint32_t offset);
// Forgets the calling thread's words (before each stage); whether a 33rd
// word was asked since.
void ClearSeedWords();
bool SeedWordsOverflowed();

// The whole file as raw bytes; empty when it cannot be read.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path);

} // namespace rt::nvn
