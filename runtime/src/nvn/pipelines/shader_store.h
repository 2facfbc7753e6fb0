// The persistent shader store: translated stages kept on disk between runs
// in "<program id>.nvn.stages", indexed in memory by a key of the stage's
// code and record, read from the file on demand.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nvn/objects/program.h"
#include "nvn/objects/render_state.h"
#include "nvn/pipelines/stored_stage.h"

namespace rt::nvn {

inline constexpr char kStoreMagic[8] = {'O', 'V', 'I', 'T', 'S', 'T', 'G', '1'};
inline constexpr uint32_t kStoreTagMax = 4095;
inline constexpr uint32_t kStoreKeyMax = 4096;

// The running title's program id, from its NPDM (0 without one): it names
// the cache files. The GPU bridge answers the same; the layer reads the NPDM
// itself so that it needs no link to the bridge's library.
uint64_t CacheProgramId();

// RT_SHADER_STORE not beginning with "0", and the rescaling pass on.
bool ShaderStoreOn();
// RT_SHADER_STORE_CHECK set, not empty and not beginning with "0".
bool ShaderStoreCheck();
void StartShaderStoreLoad();
// Waits, at most `limit`, for a load that was started to end.
void WaitForShaderStoreLoad(std::chrono::milliseconds limit);

std::string StoreTag();
// The tag of a device: name, driver version and pipeline cache UUID.
std::string StoreTagOf(const char* device_name, uint32_t driver_version, const uint8_t (&cache_uuid)[16]);
std::string StoreKey(const std::vector<uint8_t>& code, const ProgramStage& stage, uint32_t slot,
                     const std::string& text);

// The entry of a key; empty when absent or unreadable (a damaged entry is
// dropped).
std::optional<StoredStage> StoreGet(const std::string& key);
void StorePut(const std::string& key, const StoredStage& stage);
// Drops a key's entry (the driver refused what it held), so the stage is
// translated and a later put stores it anew.
void StoreDrop(const std::string& key);
// Flushes the file; the number of entries.
size_t StoreFlush();
bool StoreFilled();
// Reads every entry, drops those that cannot be read, and answers how many
// are left (0 with the store off or no file).
size_t StoreReadable();
bool StoredHolds(const StoredStage& stage, const RenderState& state);

// The store file's folder and path ("cache" unless RT_PIPELINE_CACHE names one).
std::string StoreFolder();

} // namespace rt::nvn
