// One translated stage as the shader store keeps it (SPIR-V words, the
// translation's Shader::Info and the constant-buffer words and texture
// types it was specialised on), its byte encoding, and the comparison of a
// stored stage with a fresh translation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nvn/pipelines/pipeline_record.h"
#include "shader_compiler/shader_info.h"

namespace rt::nvn {

inline constexpr uint32_t kStoreVersion = 4;
// Each value ends in an FNV-1a 64 digest of the bytes before it: any one
// changed byte there is caught before the SPIR-V reaches the driver.
inline constexpr size_t kStoredChecksumBytes = 8;

struct StoredStage {
    std::vector<uint32_t> code;
    Shader::Info info;
    std::vector<GraphicsPipeline::CbufRead> cbuf_reads;
    std::vector<GraphicsPipeline::TypeRead> type_reads;
};

// The field-by-field encoding of an Info (79 fields, see InfoFields).
std::vector<uint8_t> InfoBytes(const Shader::Info& info);
// Decodes InfoBytes' layout from the whole of `bytes`; empty when they are
// short, long or declare too many descriptors.
std::optional<Shader::Info> InfoFromBytes(const std::vector<uint8_t>& bytes);

// The first field whose encodings differ, or "none".
std::string InfoDifference(const Shader::Info& a, const Shader::Info& b);

std::vector<uint8_t> EncodeStoredStage(const StoredStage& stage);
// A usable entry, or empty: a value whose checksum fails, a short or long
// value, another version, no SPIR-V, too many descriptors, or a read the layer could not replay (a
// constant buffer 1 or above 20, a stage above 5, a handle source above 2).
std::optional<StoredStage> DecodeStoredStage(const uint8_t* bytes, size_t size);

// Compares a stored stage with a fresh translation of it and reports a
// difference (the first 40) and the running counts.
void CheckStored(const char* kind, uint64_t hash, const StoredStage& stored, const std::vector<uint32_t>& words,
                 const Shader::Info& info);

} // namespace rt::nvn
