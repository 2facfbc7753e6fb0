// Shader environments: the compiler's view of a guest program and of every
// state value it depends on. GenericEnvironment reads code from GPU memory,
// finds the program's size, hashes it and records each value the compiler
// asked for; FileEnvironment answers the same queries from a pipeline cache
// file record.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"
#include "shader_compiler/environment.h"

namespace Tegra {
class MemoryManager;
namespace Engines {
class Maxwell3D;
class KeplerCompute;
} // namespace Engines
} // namespace Tegra

namespace VideoCommon {

// Keeps the value of the first insertion of each key and iterates in the
// order of first insertion (the file writes entries in that order).
template <typename Key, typename Value>
class InsertionOrderedMap {
public:
    // Inserts unless the key is present; returns the stored value.
    const Value& Insert(Key key, Value value) {
        const auto [it, inserted] = index.try_emplace(key, entries.size());
        if (inserted) {
            entries.emplace_back(key, value);
        }
        return entries[it->second].second;
    }
    [[nodiscard]] const Value* Find(Key key) const {
        const auto it = index.find(key);
        return it == index.end() ? nullptr : &entries[it->second].second;
    }
    [[nodiscard]] std::size_t size() const noexcept {
        return entries.size();
    }
    [[nodiscard]] bool empty() const noexcept {
        return entries.empty();
    }
    [[nodiscard]] auto begin() const noexcept {
        return entries.begin();
    }
    [[nodiscard]] auto end() const noexcept {
        return entries.end();
    }

private:
    absl::flat_hash_map<Key, std::size_t> index;
    std::vector<std::pair<Key, Value>> entries;
};

using TextureTypeCache = InsertionOrderedMap<u32, Shader::TextureType>;
using PixelFormatCache = InsertionOrderedMap<u32, Shader::TexturePixelFormat>;
using CbufValueCache = InsertionOrderedMap<u64, u32>;
using CbufReplacementCache = InsertionOrderedMap<u64, Shader::ReplaceConstant>;

// A constant-buffer word's key: buffer index in the high half, byte offset in
// the low half.
[[nodiscard]] constexpr u64 CbufKey(u32 index, u32 offset) noexcept {
    return (u64{index} << 32) | offset;
}

class GenericEnvironment : public Shader::Environment {
public:
    GenericEnvironment() = default;
    GenericEnvironment(Tegra::MemoryManager& gpu_memory, u64 code_base, u32 start_address);
    GenericEnvironment(const GenericEnvironment&) = default;
    GenericEnvironment& operator=(const GenericEnvironment&) = default;
    ~GenericEnvironment() override;

    [[nodiscard]] u64 ReadInstruction(u32 address) override;
    [[nodiscard]] u32 TextureBoundBuffer() const final;
    [[nodiscard]] u32 LocalMemorySize() const final;
    [[nodiscard]] u32 SharedMemorySize() const final;
    [[nodiscard]] std::array<u32, 3> WorkgroupSize() const final;
    [[nodiscard]] bool HasHLEMacroState() const final;
    void Dump(u64 pipeline_hash, u64 shader_hash) override;

    // Finds the program's end, fixes the cached window and hashes the code;
    // none when no terminating word lies within 1 MiB.
    [[nodiscard]] std::optional<u64> Analyze();
    // Fixes the cached window to `size` bytes from the start address.
    void SetCachedSize(std::size_t size_bytes);
    [[nodiscard]] std::size_t CachedSizeWords() const noexcept;
    [[nodiscard]] std::size_t CachedSizeBytes() const noexcept;
    [[nodiscard]] std::size_t ReadSizeBytes() const noexcept;
    [[nodiscard]] u64 CalculateHash() const;
    [[nodiscard]] bool CanBeSerialized() const noexcept;
    // The 32-byte texture descriptor of a raw handle.
    [[nodiscard]] std::array<u32, 8> ReadTextureInfo(u64 tic_addr, u32 tic_limit, bool via_header_index,
                                                     u32 raw) const;
    // Writes one environment block of the pipeline cache file.
    void Serialize(std::ofstream& file) const;

    // The texture type and pixel format a descriptor of `handle` names,
    // recorded under the handle (the engine forms fetch the descriptor).
    Shader::TextureType RecordTextureType(u32 handle, const std::array<u32, 8>& descriptor);
    Shader::TexturePixelFormat RecordPixelFormat(u32 handle, const std::array<u32, 8>& descriptor);

protected:
    // The size in bytes of the program (a self-branch is not counted, an exit
    // is), or none within 1 MiB.
    [[nodiscard]] std::optional<u64> TryFindSize();

    Tegra::MemoryManager* gpu_memory{};
    u64 code_base{};
    std::vector<u64> code_buffer;

    TextureTypeCache texture_type_cache;
    PixelFormatCache pixel_format_cache;
    CbufValueCache cbuf_value_cache;
    CbufReplacementCache cbuf_replacement_cache;

    u32 local_memory_bytes{};
    u32 bound_cbuf_slot{};
    u32 shared_memory_bytes{};
    std::array<u32, 3> workgroup_dims{};

    u32 lowest_read = 0xFFFFFFFF;
    u32 highest_read{};
    u32 window_start = 0xFFFFFFFF;
    u32 window_end{};
    u32 initial_offset{};
    u32 viewport_transform = 1;

    bool read_outside_window{};
    bool hle_macro_state{};
    // Programs of the proprietary driver (bindless slot 2) may hold exits
    // before their end, so only the self-branch ends them.
    bool has_proprietary_driver{};
};

// One program slot of the 3D engine; state queries read the engine's
// registers at the time of the query and are recorded.
class GraphicsEnvironment final : public GenericEnvironment {
public:
    GraphicsEnvironment() = default;
    GraphicsEnvironment(Tegra::Engines::Maxwell3D& maxwell3d, Tegra::MemoryManager& gpu_memory, u32 program,
                        u64 code_base, u32 start_address);
    GraphicsEnvironment(const GraphicsEnvironment&) = default;
    GraphicsEnvironment& operator=(const GraphicsEnvironment&) = default;
    ~GraphicsEnvironment() override;

    [[nodiscard]] u32 ReadCbufValue(u32 cbuf_index, u32 cbuf_offset) override;
    [[nodiscard]] Shader::TextureType ReadTextureType(u32 handle) override;
    [[nodiscard]] Shader::TexturePixelFormat ReadTexturePixelFormat(u32 handle) override;
    [[nodiscard]] bool IsTexturePixelFormatInteger(u32 handle) override;
    [[nodiscard]] u32 ReadViewportTransformState() override;
    [[nodiscard]] std::optional<Shader::ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override;

private:
    [[nodiscard]] std::array<u32, 8> ReadDescriptor(u32 handle) const;

    Tegra::Engines::Maxwell3D* maxwell3d{};
    std::size_t stage_slot{};
};

// The current launch of the compute engine.
class ComputeEnvironment final : public GenericEnvironment {
public:
    ComputeEnvironment() = default;
    ComputeEnvironment(Tegra::Engines::KeplerCompute& kepler_compute, Tegra::MemoryManager& gpu_memory,
                       u64 code_base, u32 start_address);
    ComputeEnvironment(const ComputeEnvironment&) = default;
    ComputeEnvironment& operator=(const ComputeEnvironment&) = default;
    ~ComputeEnvironment() override;

    [[nodiscard]] u32 ReadCbufValue(u32 cbuf_index, u32 cbuf_offset) override;
    [[nodiscard]] Shader::TextureType ReadTextureType(u32 handle) override;
    [[nodiscard]] Shader::TexturePixelFormat ReadTexturePixelFormat(u32 handle) override;
    [[nodiscard]] bool IsTexturePixelFormatInteger(u32 handle) override;
    [[nodiscard]] u32 ReadViewportTransformState() override;
    [[nodiscard]] std::optional<Shader::ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override;

private:
    [[nodiscard]] std::array<u32, 8> ReadDescriptor(u32 handle) const;

    Tegra::Engines::KeplerCompute* kepler_compute{};
};

class FileEnvironment final : public Shader::Environment {
public:
    FileEnvironment() = default;
    ~FileEnvironment() override;
    FileEnvironment(const FileEnvironment&) = default;
    FileEnvironment& operator=(const FileEnvironment&) = default;
    FileEnvironment(FileEnvironment&&) noexcept = default;
    FileEnvironment& operator=(FileEnvironment&&) noexcept = default;

    // Reads one environment block; every count is checked against the bytes
    // left before `end` so nothing is allocated past what the file holds.
    void Deserialize(std::ifstream& file, std::streamoff end);

    [[nodiscard]] u64 ReadInstruction(u32 address) override;
    [[nodiscard]] u32 ReadCbufValue(u32 index, u32 offset) override;
    [[nodiscard]] Shader::TextureType ReadTextureType(u32 handle) override;
    [[nodiscard]] Shader::TexturePixelFormat ReadTexturePixelFormat(u32 handle) override;
    [[nodiscard]] bool IsTexturePixelFormatInteger(u32 handle) override;
    [[nodiscard]] u32 ReadViewportTransformState() override;
    [[nodiscard]] u32 TextureBoundBuffer() const override;
    [[nodiscard]] u32 LocalMemorySize() const override;
    [[nodiscard]] u32 SharedMemorySize() const override;
    [[nodiscard]] std::array<u32, 3> WorkgroupSize() const override;
    [[nodiscard]] bool HasHLEMacroState() const override;
    [[nodiscard]] std::optional<Shader::ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override;
    void Dump(u64 pipeline_hash, u64 shader_hash) override;

private:
    std::vector<u64> code_buffer;
    absl::flat_hash_map<u32, Shader::TextureType> texture_type_cache;
    absl::flat_hash_map<u32, Shader::TexturePixelFormat> pixel_format_cache;
    absl::flat_hash_map<u64, u32> cbuf_value_cache;
    absl::flat_hash_map<u64, Shader::ReplaceConstant> cbuf_replacement_cache;
    std::array<u32, 3> workgroup_dims{};
    u32 local_memory_bytes{};
    u32 shared_memory_bytes{};
    u32 bound_cbuf_slot{};
    u32 lowest_read{};
    u32 highest_read{};
    u32 initial_offset{};
    u32 viewport_transform{};
    bool has_proprietary_driver{};
};

inline constexpr std::array<char, 8> MAGIC_NUMBER{'p', 'e', 'l', 'k', 'c', 'a', 'c', 'h'};

// Appends one pipeline record (writing the header first into an empty file).
void SerializePipeline(std::span<const char> key, std::span<const GenericEnvironment* const> envs,
                       const std::filesystem::path& filename, u32 cache_version);

// Reads every record of the file, handing each to its callback; a damaged
// tail is cut off, a file of another magic or version deleted.
void LoadPipelines(std::stop_token stop_loading, const std::filesystem::path& filename,
                   u32 expected_cache_version,
                   std::function<void(std::ifstream&, FileEnvironment)> load_compute,
                   std::function<void(std::ifstream&, std::vector<FileEnvironment>)> load_graphics);

// Writes a shader dump file of the code from `initial_offset` to the end of
// `code`, padded with zeros.
void DumpShaderCode(std::span<const u64> code, u32 initial_offset, Shader::Stage stage, u64 shader_hash);

} // namespace VideoCommon
