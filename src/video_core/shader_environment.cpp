// Shader environments over GPU memory and their pipeline cache file form.
#include "video_core/shader_environment.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "common/assert.h"
#include "common/cityhash.h"
#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "shader_compiler/exception.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/memory_manager.h"
#include "video_core/surface.h"
#include "video_core/texture_cache/format_lookup_table.h"

namespace VideoCommon {
namespace {

// TryFindSize gives up after this many bytes from the start address, so a program whose end lies
// further on yields no size. It must stay a multiple of SEARCH_BLOCK, because the scan reads whole
// blocks into a buffer of exactly this size.
constexpr u64 SEARCH_BYTES = 0x100000;
constexpr u64 SEARCH_BLOCK = 0x1000;
// Largest code size that Analyze can produce. An exit in the last searched word gives a size of
// 0x100000, and CachedSizeBytes adds the eight bytes of the word at window_end, giving 0x100008.
// Deserialize rejects larger values, so this has to follow changes to the search range.
constexpr u64 MAX_CODE_BYTES = SEARCH_BYTES + 8;
constexpr u64 SELF_BRANCH = 0xE2400FFFFF07000FULL;
// Cleared before comparing with SELF_BRANCH, which has this bit at zero. Words ending in FF07000F
// and FF87000F therefore both match.
constexpr u64 SELF_BRANCH_IGNORED_BIT = u64{1} << 23;
constexpr u64 EXIT = 0xE30000000007000FULL;
// Equals the 20 u32 words of sph, which sit at the start address ahead of the instructions. Used
// as initial_offset for the non-compute stages.
constexpr u32 SPH_BYTES = 80;
// Decides has_proprietary_driver in live and deserialised environments alike. When the bound slot
// has this value, TryFindSize ignores exit instructions and stops at a self-branch.
constexpr u32 BOUND_SLOT_OF_PROPRIETARY_DRIVER = 2;

// Raises the same exception type that the streams throw once their exceptions are enabled, so
// LoadPipelines handles malformed content and failed reads in one catch block.
[[noreturn]] void ThrowStreamFailure(const char* message) {
    throw std::ios_base::failure(message, std::make_error_code(std::io_errc::stream));
}

// Writes the raw object bytes in host byte order, so T must be trivially copyable. The width of
// the argument is part of the file format; this is why the map sizes are cast to u64 before they
// are written.
template <typename T>
void WriteValue(std::ofstream& file, const T& value) {
    file.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A short read raises an exception if the caller has enabled exceptions on the stream, as
// LoadPipelines does. There is no separate check here, so a stream without them would hand back a
// zero or partly filled value.
template <typename T>
T ReadValue(std::ifstream& file) {
    T value{};
    file.read(reinterpret_cast<char*>(&value), sizeof(value));
    return value;
}

// Throws unless `count` entries of `entry_size` bytes fit before `end`.
void CheckRemaining(std::ifstream& file, std::streamoff end, u64 count, u64 entry_size) {
    // tellg reports failure as -1, which the first test catches. Dividing the remaining bytes
    // instead of multiplying the count avoids overflow with a huge count: with 100 bytes left and
    // 8-byte entries, 12 entries fit and a count of 13 throws.
    const std::streamoff position = file.tellg();
    if (position < 0 || position > end || static_cast<u64>(end - position) / entry_size < count) {
        ThrowStreamFailure("Invalid pipeline cache environment length");
    }
}

// Reads the pairs that WriteEntries wrote, so Key and Value must have the same sizes as the map's
// own types. Checking the count first makes a damaged one fail before the loop starts.
template <typename Map, typename Key, typename Value>
void ReadEntries(std::ifstream& file, std::streamoff end, u64 count, Map& map) {
    CheckRemaining(file, end, count, sizeof(Key) + sizeof(Value));
    for (u64 i = 0; i < count; ++i) {
        const Key key = ReadValue<Key>(file);
        const Value value = ReadValue<Value>(file);
        // With a duplicate key, the first entry in the file wins.
        map.try_emplace(key, value);
    }
}

// Writes no count of its own. Serialize puts the four map sizes in its leading fields, and
// Deserialize passes them to ReadEntries.
template <typename Map>
void WriteEntries(std::ofstream& file, const Map& map) {
    for (const auto& [key, value] : map) {
        WriteValue(file, key);
        WriteValue(file, value);
    }
}

// Supplies the last part of the dump file name in DumpShaderCode; a stage without a case becomes
// "uk".
const char* StagePrefix(Shader::Stage stage) {
    switch (stage) {
    case Shader::Stage::VertexB:
        return "vs";
    case Shader::Stage::TessellationControl:
        return "tc";
    case Shader::Stage::TessellationEval:
        return "te";
    case Shader::Stage::Geometry:
        return "gs";
    case Shader::Stage::Fragment:
        return "fs";
    case Shader::Stage::Compute:
        return "cs";
    case Shader::Stage::VertexA:
        return "va";
    }
    return "uk";
}

// Failure to delete is logged and not reported to the caller, so the file may still exist
// afterwards.
void RemoveCacheFile(const std::filesystem::path& filename) {
    if (!Common::FS::RemoveFile(filename)) {
        LOG_ERROR(Common_Filesystem, "Failed to delete pipeline cache file {}", filename.string());
    }
}

} // namespace

// Sets just the memory, code base and start address. The derived constructors fill in the stage,
// memory sizes and bound slot, and has_proprietary_driver must be set before Analyze because it
// changes where the scan stops.
GenericEnvironment::GenericEnvironment(Tegra::MemoryManager& gpu_memory_, u64 code_base_, u32 start_address_)
    : gpu_memory{&gpu_memory_}, code_base{code_base_} {
    start_address = start_address_;
}

GenericEnvironment::~GenericEnvironment() = default;

u32 GenericEnvironment::TextureBoundBuffer() const {
    return bound_cbuf_slot;
}

u32 GenericEnvironment::LocalMemorySize() const {
    return local_memory_bytes;
}

u32 GenericEnvironment::SharedMemorySize() const {
    return shared_memory_bytes;
}

std::array<u32, 3> GenericEnvironment::WorkgroupSize() const {
    return workgroup_dims;
}

bool GenericEnvironment::HasHLEMacroState() const {
    return hle_macro_state;
}

// Addresses are relative to code_base. Reads inside the window come from code_buffer, others from
// GPU memory, and both widen the range that ReadSizeBytes and CalculateHash use.
u64 GenericEnvironment::ReadInstruction(u32 address) {
    lowest_read = std::min(lowest_read, address);
    highest_read = std::max(highest_read, address);
    // The end is exclusive, although the word at window_end is part of the serialised code. A read
    // of that word goes to GPU memory and sets read_outside_window.
    if (address >= window_start && address < window_end) {
        return code_buffer[(address - window_start) / sizeof(u64)];
    }
    // Permanently bars this environment from the pipeline cache, since the stored code would lack
    // the word just read. CanBeSerialized reports it and SerializePipeline then skips the whole
    // pipeline.
    read_outside_window = true;
    return gpu_memory->Read<u64>(code_base + address);
}

// Finds the program's end, sets the window and hashes the code. With a self-branch at offset 0x98
// the size is 0x98: the hash covers 0x98 bytes without the branch, while CachedSizeBytes gives
// 0xA0 and includes it. An exit instruction, in contrast, is inside the hashed range. Without a
// recognised end the window keeps its former values.
std::optional<u64> GenericEnvironment::Analyze() {
    const std::optional<u64> size = TryFindSize();
    if (!size) {
        return std::nullopt;
    }
    window_start = start_address;
    window_end = start_address + static_cast<u32>(*size);
    // The window's last word (the self-branch, or the word after an exit)
    // is part of the serialised code; keep it in the buffer even when the
    // program fills the whole search range.
    code_buffer.resize(std::max(code_buffer.size(), CachedSizeWords()));
    return Common::CityHash64(reinterpret_cast<const char*>(code_buffer.data()), *size);
}

// Alternative to Analyze for a program whose size is already known: it sets the same window and
// loads the code without scanning. The size excludes the word at window_end, which is read as
// well, so passing 0x98 loads 0xA0 bytes.
void GenericEnvironment::SetCachedSize(std::size_t size_bytes) {
    window_start = start_address;
    window_end = start_address + static_cast<u32>(size_bytes);
    code_buffer.resize(CachedSizeWords());
    gpu_memory->ReadBlock(code_base + window_start, code_buffer.data(), code_buffer.size() * sizeof(u64),
                          CacheType::All);
}

std::size_t GenericEnvironment::CachedSizeWords() const noexcept {
    return CachedSizeBytes() / sizeof(u64);
}

// The extra 8 bytes are the instruction word that starts at window_end. Widening to size_t before
// the subtraction keeps the sum from wrapping at 32 bits.
std::size_t GenericEnvironment::CachedSizeBytes() const noexcept {
    return static_cast<std::size_t>(window_end) - window_start + 8;
}

// Both bounds are addresses of words that were read, so the last one adds its own 8 bytes: reads
// from 0x50 up to 0x90 span 0x48 bytes.
std::size_t GenericEnvironment::ReadSizeBytes() const noexcept {
    return static_cast<std::size_t>(highest_read) - lowest_read + 8;
}

bool GenericEnvironment::CanBeSerialized() const noexcept {
    return !read_outside_window;
}

// Hashes the span between the lowest and highest instruction read, fetched afresh from GPU memory
// instead of code_buffer. Gaps that were not read count too. The result describes the reads made
// so far and can change after further ReadInstruction calls.
u64 GenericEnvironment::CalculateHash() const {
    const std::size_t size = ReadSizeBytes();
    std::vector<char> data(size);
    gpu_memory->ReadBlock(code_base + lowest_read, data.data(), size, CacheType::All);
    return Common::CityHash64(data.data(), size);
}

// Returns the program size in bytes from start_address, leaving the scanned code in code_buffer.
// Blocks are fetched one at a time, so memory past the block holding the end is not read. The
// buffer keeps its full search length, with zeros after the last block fetched.
std::optional<u64> GenericEnvironment::TryFindSize() {
    code_buffer.assign(SEARCH_BYTES / sizeof(u64), 0);
    constexpr u64 words_per_block = SEARCH_BLOCK / sizeof(u64);
    for (u64 block = 0; block < SEARCH_BYTES; block += SEARCH_BLOCK) {
        u64* const words = code_buffer.data() + block / sizeof(u64);
        gpu_memory->ReadBlock(code_base + start_address + block, words, SEARCH_BLOCK, CacheType::All);
        for (u64 i = 0; i < words_per_block; ++i) {
            const u64 position = block + i * sizeof(u64);
            if ((words[i] & ~SELF_BRANCH_IGNORED_BIT) == SELF_BRANCH) {
                // The self-branch is left out of the size; its position becomes window_end once
                // Analyze adds the start address.
                return position;
            }
            if (!has_proprietary_driver && words[i] == EXIT) {
                // The exit is counted in the size: one found at offset 0x40 gives 0x48.
                return position + sizeof(u64);
            }
        }
    }
    return std::nullopt;
}

// Fetches one 32-byte descriptor from the table at tic_addr. The limit is the highest valid index,
// not a count, hence the inclusive comparison.
std::array<u32, 8> GenericEnvironment::ReadTextureInfo(u64 tic_addr, u32 tic_limit, bool via_header_index,
                                                       u32 raw) const {
    // Unless the handle is used whole as the index, just its low 20 bits select the descriptor.
    // For example, 0x00300012 selects entry 0x12, which lies 0x240 bytes into the table.
    const u32 descriptor_index = via_header_index ? raw : (raw & 0xFFFFF);
    ASSERT_MSG(descriptor_index <= tic_limit, "handle.first <= tic_limit");
    std::array<u32, 8> entry{};
    gpu_memory->ReadBlock(tic_addr + u64{descriptor_index} * sizeof(entry), entry.data(), sizeof(entry),
                          CacheType::All);
    return entry;
}

namespace {

// The type code is in bits 23 to 26 of word 4, so a word of 0x00800000 gives code 1. The top bit
// of word 5 matters for codes 1 and 7 alone, where it separates Tex2D from Tex2DRect. Unknown
// codes are logged and treated as Tex2D.
Shader::TextureType ConvertTextureType(const std::array<u32, 8>& descriptor) {
    const u32 code = (descriptor[4] >> 23) & 0xF;
    const bool normalized_coords = (descriptor[5] >> 31) != 0;
    switch (code) {
    case 0:
        return Shader::TextureType::Tex1D;
    case 1:
    case 7:
        return normalized_coords ? Shader::TextureType::Tex2D : Shader::TextureType::Tex2DRect;
    case 2:
        return Shader::TextureType::Tex3D;
    case 3:
        return Shader::TextureType::TexCube;
    case 4:
        return Shader::TextureType::Tex1DArray;
    case 5:
        return Shader::TextureType::Tex2DArray;
    case 6:
        return Shader::TextureType::TexBuffer;
    case 8:
        return Shader::TextureType::TexCubeArray;
    default:
        LOG_ERROR(Shader, "Invalid texture_type={}. Falling back to texture_type={}", code,
                  static_cast<u32>(Shader::TextureType::Tex2D));
        return Shader::TextureType::Tex2D;
    }
}

Shader::TexturePixelFormat ConvertPixelFormat(const std::array<u32, 8>& descriptor) {
    // An entirely zero descriptor gets a fixed format here and skips the lookup.
    if (std::ranges::all_of(descriptor, [](u32 word) { return word == 0; })) {
        return static_cast<Shader::TexturePixelFormat>(ZirerOvod::Surface::PixelFormat::A8B8G8R8_UNORM);
    }
    using Tegra::Texture::ComponentType;
    // The component types are four adjacent 3-bit fields in word 0, starting at bits 7, 10, 13 and
    // 16, directly above the 7-bit format code.
    const auto component = [&](u32 shift) { return static_cast<ComponentType>((descriptor[0] >> shift) & 7); };
    const auto format = PixelFormatFromTextureInfo(static_cast<Tegra::Texture::TextureFormat>(descriptor[0] & 0x7F),
                                                   component(7), component(10), component(13), component(16),
                                                   ((descriptor[4] >> 22) & 1) != 0);
    return static_cast<Shader::TexturePixelFormat>(format);
}

} // namespace

// Stores the type under the raw handle, not the descriptor index. FileEnvironment looks it up by
// the same handle, so a type that is not recorded here would make a later build from the cache
// throw.
Shader::TextureType GenericEnvironment::RecordTextureType(u32 handle, const std::array<u32, 8>& descriptor) {
    return texture_type_cache.Insert(handle, ConvertTextureType(descriptor));
}

// Counterpart of RecordTextureType for formats. The two maps are separate: reading a texture's
// type does not make its format available from the cache file.
Shader::TexturePixelFormat GenericEnvironment::RecordPixelFormat(u32 handle, const std::array<u32, 8>& descriptor) {
    return pixel_format_cache.Insert(handle, ConvertPixelFormat(descriptor));
}

namespace {

using Maxwell3DRegs = Tegra::Engines::Maxwell3D::Regs;

// Widening the high half before the shift matters, since shifting a u32 by 32 is undefined. The
// texture pool registers hold the high word first.
u64 ReadAddressPair(u32 high, u32 low) {
    return (u64{high} << 32) | low;
}

// The word at `offset` of a bound buffer; 0 past its size.
u32 ReadBoundWord(Tegra::MemoryManager& gpu_memory, u64 address, u32 size, u32 offset) {
    return offset < size ? gpu_memory.Read<u32>(address + offset) : 0;
}

// Shader stage and per-stage const-buffer slot of each 3D program type.
struct ProgramStage {
    Shader::Stage stage;
    // Index into Maxwell3D's stage_bindings. It is one less than the program number except for
    // VertexA, which shares slot 0 with VertexB.
    std::size_t stage_slot;
};
// Indexed by the program number given to GraphicsEnvironment, so the order is significant. Program
// 5, for example, is the fragment stage with slot 4.
constexpr std::array<ProgramStage, 6> PROGRAM_STAGES{{
    {Shader::Stage::VertexA, 0},
    {Shader::Stage::VertexB, 0},
    {Shader::Stage::TessellationControl, 1},
    {Shader::Stage::TessellationEval, 2},
    {Shader::Stage::Geometry, 3},
    {Shader::Stage::Fragment, 4},
}};

} // namespace

GraphicsEnvironment::GraphicsEnvironment(Tegra::Engines::Maxwell3D& maxwell3d_, Tegra::MemoryManager& gpu_memory_,
                                         u32 program, u64 code_base_, u32 start_address_)
    : GenericEnvironment{gpu_memory_, code_base_, start_address_}, maxwell3d{&maxwell3d_} {
    // The header lies at the start address itself, so the window set by Analyze includes it and
    // the instructions begin 80 bytes later.
    gpu_memory->ReadBlock(code_base + start_address, sph.data(), sizeof(sph), CacheType::All);
    initial_offset = SPH_BYTES;
    for (std::size_t i = 0; i < gp_passthrough_mask.size(); ++i) {
        gp_passthrough_mask[i] = maxwell3d->regs.Get(Maxwell3DRegs::PostVtgSkipMask + i);
    }
    if (program < PROGRAM_STAGES.size()) {
        stage = PROGRAM_STAGES[program].stage;
        stage_slot = PROGRAM_STAGES[program].stage_slot;
    } else {
        ASSERT_MSG(false, "Invalid program={}", program);
        stage = Shader::Stage::VertexB;
    }
    // The size is split into two 24-bit halves: sph[1] = 0x10 and sph[2] = 1 give 0x1000010. The
    // combined 48 bits can exceed a u32, which the assertion checks before the value is narrowed.
    const u64 local_size = (u64{sph[2] & 0xFFFFFF} << 24) | (sph[1] & 0xFFFFFF);
    ASSERT_MSG(local_size <= (std::numeric_limits<u32>::max)(), "local_size <= (std::numeric_limits<u32>::max)()");
    // The low 24 bits of sph[3] are added on top, so LocalMemorySize reports the sum of both
    // amounts.
    local_memory_bytes = static_cast<u32>(local_size) + (sph[3] & 0xFFFFFF);
    bound_cbuf_slot = maxwell3d->regs.Get(Maxwell3DRegs::BindlessTextureSlot);
    has_proprietary_driver = bound_cbuf_slot == BOUND_SLOT_OF_PROPRIETARY_DRIVER;
    hle_macro_state = maxwell3d->in_hle_macro == 1;
}

GraphicsEnvironment::~GraphicsEnvironment() = default;

// Reads a constant from the buffers bound to this stage at the moment of the call, and records it
// so that FileEnvironment can return the same value without the engine.
u32 GraphicsEnvironment::ReadCbufValue(u32 cbuf_index, u32 cbuf_offset) {
    u32 value = 0;
    if (cbuf_index < Maxwell3DRegs::NUM_CB_SLOTS) {
        const auto& cbuf = maxwell3d->stage_bindings[stage_slot][cbuf_index];
        ASSERT_MSG(cbuf.enabled, "cbuf.enabled");
        value = ReadBoundWord(*gpu_memory, cbuf.address, cbuf.size, cbuf_offset);
    } else {
        LOG_ERROR(HW_GPU, "Constant buffer index {} out of range (the 3D engine binds {})", cbuf_index,
                  Maxwell3DRegs::NUM_CB_SLOTS);
    }
    // The zeros returned for an offset past the buffer or an index out of range are recorded too.
    // Without that, the same read from a cache file would throw as uncached.
    cbuf_value_cache.Insert(CbufKey(cbuf_index, cbuf_offset), value);
    return value;
}

// The three registers from TexturePool on hold the high address word, the low address word and the
// highest valid index.
std::array<u32, 8> GraphicsEnvironment::ReadDescriptor(u32 handle) const {
    const auto& regs = maxwell3d->regs;
    const u64 pool = ReadAddressPair(regs.Get(Maxwell3DRegs::TexturePool), regs.Get(Maxwell3DRegs::TexturePool + 1));
    const bool via_header_index = regs.Get(Maxwell3DRegs::SamplerBinding) == 1;
    return ReadTextureInfo(pool, regs.Get(Maxwell3DRegs::TexturePool + 2), via_header_index, handle);
}

Shader::TextureType GraphicsEnvironment::ReadTextureType(u32 handle) {
    return RecordTextureType(handle, ReadDescriptor(handle));
}

Shader::TexturePixelFormat GraphicsEnvironment::ReadTexturePixelFormat(u32 handle) {
    return RecordPixelFormat(handle, ReadDescriptor(handle));
}

// Goes through ReadTexturePixelFormat so that the format is recorded as a side effect.
// FileEnvironment answers this question from the stored format, with no separate entry for it.
bool GraphicsEnvironment::IsTexturePixelFormatInteger(u32 handle) {
    return ZirerOvod::Surface::IsPixelFormatInteger(
        static_cast<ZirerOvod::Surface::PixelFormat>(ReadTexturePixelFormat(handle)));
}

// Keeps the register value in the object because Serialize writes the member, not the live
// register. A build that depends on this state must therefore call it before the environment is
// serialised.
u32 GraphicsEnvironment::ReadViewportTransformState() {
    viewport_transform = maxwell3d->regs.Get(Maxwell3DRegs::ViewportScaleOffsetEnable);
    return viewport_transform;
}

// Tells whether a constant-buffer word is to be replaced by a draw parameter, which applies only
// while hle_macro_state is set. That flag was captured in the constructor, but the replacement
// table is consulted live. Hits are recorded for the cache file; misses are not, and
// FileEnvironment likewise answers them with nullopt.
std::optional<Shader::ReplaceConstant> GraphicsEnvironment::GetReplaceConstBuffer(u32 bank, u32 offset) {
    if (!hle_macro_state) {
        return std::nullopt;
    }
    const u64 key = CbufKey(bank, offset);
    const auto it = maxwell3d->hle_replacements.find(key);
    if (it == maxwell3d->hle_replacements.end()) {
        return std::nullopt;
    }
    using Kind = Tegra::Engines::Maxwell3D::HLEReplacementAttributeType;
    Shader::ReplaceConstant constant{};
    switch (it->second) {
    case Kind::BaseVertex:
        constant = Shader::ReplaceConstant::BaseVertex;
        break;
    case Kind::BaseInstance:
        constant = Shader::ReplaceConstant::BaseInstance;
        break;
    case Kind::DrawID:
        constant = Shader::ReplaceConstant::DrawID;
        break;
    default:
        UNREACHABLE();
    }
    return cbuf_replacement_cache.Insert(key, constant);
}

ComputeEnvironment::ComputeEnvironment(Tegra::Engines::KeplerCompute& kepler_compute_,
                                       Tegra::MemoryManager& gpu_memory_, u64 code_base_, u32 start_address_)
    : GenericEnvironment{gpu_memory_, code_base_, start_address_}, kepler_compute{&kepler_compute_} {
    const auto& qmd = kepler_compute->GetLaunchDescription();
    stage = Shader::Stage::Compute;
    // Local memory is the sum of two allocations from the launch description; compute programs
    // have no sph to take it from.
    local_memory_bytes = qmd.LocalPosAllocation() + qmd.CallReturnStackAllocation();
    shared_memory_bytes = qmd.SharedAllocation();
    workgroup_dims = qmd.BlockDim();
    bound_cbuf_slot = kepler_compute->Reg(Tegra::Engines::KeplerCompute::TEX_CB_INDEX);
    has_proprietary_driver = bound_cbuf_slot == BOUND_SLOT_OF_PROPRIETARY_DRIVER;
}

ComputeEnvironment::~ComputeEnvironment() = default;

// Works like the graphics version, with addresses and sizes taken from the current launch
// description. It is fetched again on each call, so values must be read while the launch being
// compiled is still the current one.
u32 ComputeEnvironment::ReadCbufValue(u32 cbuf_index, u32 cbuf_offset) {
    const auto& qmd = kepler_compute->GetLaunchDescription();
    u32 value = 0;
    if (cbuf_index < Tegra::Engines::KeplerCompute::NUM_CONST_BUFFERS) {
        ASSERT_MSG(((qmd.ConstBufferEnableMask() >> cbuf_index) & 1) != 0,
                   "((qmd.const_buffer_enable_mask.Value() >> cbuf_index) & 1) != 0");
        value = ReadBoundWord(*gpu_memory, qmd.ConstBufferAddress(cbuf_index), qmd.ConstBufferSize(cbuf_index),
                              cbuf_offset);
    } else {
        LOG_ERROR(HW_GPU, "Constant buffer index {} out of range (a compute launch describes {})", cbuf_index,
                  Tegra::Engines::KeplerCompute::NUM_CONST_BUFFERS);
    }
    cbuf_value_cache.Insert(CbufKey(cbuf_index, cbuf_offset), value);
    return value;
}

std::array<u32, 8> ComputeEnvironment::ReadDescriptor(u32 handle) const {
    using Tegra::Engines::KeplerCompute;
    const u64 pool = ReadAddressPair(kepler_compute->Reg(KeplerCompute::TEXTURE_POOL),
                                     kepler_compute->Reg(KeplerCompute::TEXTURE_POOL + 1));
    // LinkedTsc plays the role that the SamplerBinding register has for graphics: it decides
    // whether the handle is used whole or cut to its low 20 bits.
    return ReadTextureInfo(pool, kepler_compute->Reg(KeplerCompute::TEXTURE_POOL + 2),
                           kepler_compute->GetLaunchDescription().LinkedTsc(), handle);
}

Shader::TextureType ComputeEnvironment::ReadTextureType(u32 handle) {
    return RecordTextureType(handle, ReadDescriptor(handle));
}

Shader::TexturePixelFormat ComputeEnvironment::ReadTexturePixelFormat(u32 handle) {
    return RecordPixelFormat(handle, ReadDescriptor(handle));
}

bool ComputeEnvironment::IsTexturePixelFormatInteger(u32 handle) {
    return ZirerOvod::Surface::IsPixelFormatInteger(
        static_cast<ZirerOvod::Surface::PixelFormat>(ReadTexturePixelFormat(handle)));
}

// Returns the member without touching a register, as no viewport state is read for compute.
u32 ComputeEnvironment::ReadViewportTransformState() {
    return viewport_transform;
}

std::optional<Shader::ReplaceConstant> ComputeEnvironment::GetReplaceConstBuffer(u32, u32) {
    return std::nullopt;
}

// Writes one environment in the exact order and widths that Deserialize reads; there are no tags
// or padding to resynchronise on. A change to the layout needs the same change there and a new
// cache version, so that LoadPipelines drops older files.
void GenericEnvironment::Serialize(std::ofstream& file) const {
    const u64 code_size = CachedSizeBytes();
    WriteValue(file, code_size);
    WriteValue(file, u64{texture_type_cache.size()});
    WriteValue(file, u64{pixel_format_cache.size()});
    WriteValue(file, u64{cbuf_value_cache.size()});
    WriteValue(file, u64{cbuf_replacement_cache.size()});
    WriteValue(file, local_memory_bytes);
    WriteValue(file, bound_cbuf_slot);
    WriteValue(file, start_address);
    // Deserialize loads these two values into lowest_read and highest_read, so the window's bounds
    // become the range of addresses a loaded environment accepts, with the word at window_end
    // included.
    WriteValue(file, window_start);
    WriteValue(file, window_end);
    WriteValue(file, viewport_transform);
    WriteValue(file, stage);
    // Never read past the buffer: a window the buffer does not cover (set
    // by hand) is padded with zero words.
    const u64 buffered = std::min<u64>(code_size, code_buffer.size() * sizeof(u64));
    file.write(reinterpret_cast<const char*>(code_buffer.data()), static_cast<std::streamsize>(buffered));
    for (u64 i = buffered; i < code_size; ++i) {
        file.put('\0');
    }
    WriteEntries(file, texture_type_cache);
    WriteEntries(file, pixel_format_cache);
    WriteEntries(file, cbuf_value_cache);
    WriteEntries(file, cbuf_replacement_cache);
    // The tail depends on the stage, which was written earlier, so the reader knows which form
    // follows.
    if (stage == Shader::Stage::Compute) {
        WriteValue(file, workgroup_dims);
        WriteValue(file, shared_memory_bytes);
    } else {
        WriteValue(file, sph);
        if (stage == Shader::Stage::Geometry) {
            WriteValue(file, gp_passthrough_mask);
        }
    }
}

// The first hash parameter is ignored; the file name is built from the second.
void GenericEnvironment::Dump(u64, u64 shader_hash) {
    DumpShaderCode(code_buffer, initial_offset, stage, shader_hash);
}

FileEnvironment::~FileEnvironment() = default;

// Rebuilds an environment from the bytes Serialize wrote, leaving the stream just after them.
// `end` is the file size and bounds the lengths found in the file. Malformed content throws, and
// the object is then only partly filled and must be discarded.
void FileEnvironment::Deserialize(std::ifstream& file, std::streamoff end) {
    const u64 code_size = ReadValue<u64>(file);
    const u64 num_texture_types = ReadValue<u64>(file);
    const u64 num_texture_formats = ReadValue<u64>(file);
    const u64 num_cbuf_values = ReadValue<u64>(file);
    const u64 num_cbuf_replacements = ReadValue<u64>(file);
    local_memory_bytes = ReadValue<u32>(file);
    bound_cbuf_slot = ReadValue<u32>(file);
    start_address = ReadValue<u32>(file);
    lowest_read = ReadValue<u32>(file);
    highest_read = ReadValue<u32>(file);
    viewport_transform = ReadValue<u32>(file);
    stage = ReadValue<Shader::Stage>(file);

    // Checked before code_buffer is resized, so a damaged length cannot cause a huge allocation.
    // The bounds must agree with the size: 0x100 to 0x198 needs a code size of 0xA0. The sum is
    // done in 64 bits so that a high address cannot wrap, and the code has to begin at
    // start_address because ReadInstruction indexes from lowest_read.
    if (code_size > MAX_CODE_BYTES || highest_read < lowest_read || lowest_read != start_address ||
        code_size != u64{highest_read} + 8 - lowest_read) {
        ThrowStreamFailure("Invalid pipeline cache shader size");
    }
    CheckRemaining(file, end, code_size, 1);
    // Rounds up to whole words, so a size that is not a multiple of 8 still has room for its last
    // bytes.
    code_buffer.resize((code_size + 7) / sizeof(u64));
    file.read(reinterpret_cast<char*>(code_buffer.data()), static_cast<std::streamsize>(code_size));

    ReadEntries<decltype(texture_type_cache), u32, Shader::TextureType>(file, end, num_texture_types,
                                                                         texture_type_cache);
    ReadEntries<decltype(pixel_format_cache), u32, Shader::TexturePixelFormat>(file, end, num_texture_formats,
                                                                                pixel_format_cache);
    ReadEntries<decltype(cbuf_value_cache), u64, u32>(file, end, num_cbuf_values, cbuf_value_cache);
    ReadEntries<decltype(cbuf_replacement_cache), u64, Shader::ReplaceConstant>(file, end, num_cbuf_replacements,
                                                                                cbuf_replacement_cache);
    if (stage == Shader::Stage::Compute) {
        workgroup_dims = ReadValue<std::array<u32, 3>>(file);
        shared_memory_bytes = ReadValue<u32>(file);
        initial_offset = 0;
    } else {
        sph = ReadValue<std::array<u32, 20>>(file);
        initial_offset = SPH_BYTES;
        if (stage == Shader::Stage::Geometry) {
            gp_passthrough_mask = ReadValue<std::array<u32, 8>>(file);
        }
        // The code of these stages starts with the 80-byte header, so anything shorter cannot be a
        // complete program.
        if (code_size < SPH_BYTES) {
            ThrowStreamFailure("Invalid pipeline cache shader header");
        }
    }
    // Not stored in the file, but derived again from the bound slot.
    has_proprietary_driver = bound_cbuf_slot == BOUND_SLOT_OF_PROPRIETARY_DRIVER;
}

// Accepts addresses from lowest_read to highest_read inclusive. There is no GPU memory to fall
// back on, so a read outside the stored code throws.
u64 FileEnvironment::ReadInstruction(u32 address) {
    if (address < lowest_read || address > highest_read) {
        throw Shader::LogicError("Out of bounds address {}", address);
    }
    return code_buffer[(address - lowest_read) / sizeof(u64)];
}

// Replays a value recorded when the shader was first built. A miss means the shader asks for
// something that the recording run did not read, and guessing a value could silently give a
// different shader, so it throws.
u32 FileEnvironment::ReadCbufValue(u32 index, u32 offset) {
    const auto it = cbuf_value_cache.find(CbufKey(index, offset));
    if (it == cbuf_value_cache.end()) {
        throw Shader::LogicError("Uncached read constant buffer value index={} offset={}", index, offset);
    }
    return it->second;
}

Shader::TextureType FileEnvironment::ReadTextureType(u32 handle) {
    const auto it = texture_type_cache.find(handle);
    if (it == texture_type_cache.end()) {
        throw Shader::LogicError("Uncached read texture type");
    }
    return it->second;
}

Shader::TexturePixelFormat FileEnvironment::ReadTexturePixelFormat(u32 handle) {
    const auto it = pixel_format_cache.find(handle);
    if (it == pixel_format_cache.end()) {
        throw Shader::LogicError("Uncached read texture pixel format");
    }
    return it->second;
}

bool FileEnvironment::IsTexturePixelFormatInteger(u32 handle) {
    return ZirerOvod::Surface::IsPixelFormatInteger(
        static_cast<ZirerOvod::Surface::PixelFormat>(ReadTexturePixelFormat(handle)));
}

u32 FileEnvironment::ReadViewportTransformState() {
    return viewport_transform;
}

u32 FileEnvironment::TextureBoundBuffer() const {
    return bound_cbuf_slot;
}

u32 FileEnvironment::LocalMemorySize() const {
    return local_memory_bytes;
}

u32 FileEnvironment::SharedMemorySize() const {
    return shared_memory_bytes;
}

std::array<u32, 3> FileEnvironment::WorkgroupSize() const {
    return workgroup_dims;
}

// The flag itself is not stored; recorded replacements stand in for it. A live environment that
// had the flag set but found no replacement reads back as false, and GetReplaceConstBuffer gives
// nullopt in both cases.
bool FileEnvironment::HasHLEMacroState() const {
    return !cbuf_replacement_cache.empty();
}

// Unlike the other lookups, a miss is a normal answer here, because the live environment records
// hits alone.
std::optional<Shader::ReplaceConstant> FileEnvironment::GetReplaceConstBuffer(u32 bank, u32 offset) {
    const auto it = cbuf_replacement_cache.find(CbufKey(bank, offset));
    if (it == cbuf_replacement_cache.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FileEnvironment::Dump(u64, u64 shader_hash) {
    DumpShaderCode(code_buffer, initial_offset, stage, shader_hash);
}

// Appends one record: the environment count, the environments, then the raw key. The key has no
// length in front of it, so the loader callbacks must know its size. Errors are logged and not
// passed on to the caller.
void SerializePipeline(std::span<const char> key, std::span<const GenericEnvironment* const> envs,
                       const std::filesystem::path& filename, u32 cache_version) {
    // Append mode creates a missing file and puts writes at its end. Opening at the end makes
    // tellp give the current size, which is zero just for a new or empty file.
    std::ofstream file(filename, std::ios::binary | std::ios::ate | std::ios::app);
    if (!file.is_open()) {
        LOG_ERROR(Common_Filesystem, "Failed to open pipeline cache file {}", filename.string());
        return;
    }
    // Enabled after the open check, so that a file that cannot be opened is logged and skipped
    // without an exception.
    file.exceptions(std::ofstream::failbit | std::ofstream::badbit);
    try {
        if (file.tellp() == 0) {
            file.write(MAGIC_NUMBER.data(), MAGIC_NUMBER.size());
            WriteValue(file, cache_version);
        }
        // Checked before the count is written, because leaving later would put a partial record in
        // the file. One environment that cannot be serialised rejects the whole pipeline; a new
        // file then holds just its header.
        if (!std::ranges::all_of(envs, [](const GenericEnvironment* env) { return env->CanBeSerialized(); })) {
            return;
        }
        WriteValue(file, static_cast<u32>(envs.size()));
        for (const GenericEnvironment* const env : envs) {
            env->Serialize(file);
        }
        file.write(key.data(), static_cast<std::streamsize>(key.size()));
        // Brings write errors that were still buffered to the surface inside the try block. Left
        // to the destructor, they would go unnoticed.
        file.flush();
    } catch (const std::ios_base::failure& e) {
        LOG_ERROR(Common_Filesystem, "{}", e.what());
        file.close();
        // A failed write may have left part of a record behind, so the whole file goes, earlier
        // records included.
        RemoveCacheFile(filename);
    }
}

namespace {

// Drops what follows the last complete record, or the whole file when even
// its header was bad.
void RecoverDamagedFile(const std::filesystem::path& filename, std::streamoff last_good) {
    // Still -1 when reading the header failed, in which case nothing is worth keeping. Once the
    // header is accepted the value is at least 12 (8 magic bytes and a u32 version), and cutting
    // there leaves a valid cache without records.
    if (last_good <= 0) {
        RemoveCacheFile(filename);
        return;
    }
    std::error_code error;
    std::filesystem::resize_file(filename, static_cast<std::uintmax_t>(last_good), error);
    if (error) {
        LOG_ERROR(Common_Filesystem, "Failed to truncate corrupt pipeline cache tail in \"{}\": {}",
                  filename.string(), error.message());
        return;
    }
    LOG_WARNING(Common_Filesystem,
                "Pipeline cache file \"{}\" had a corrupt tail; kept {} bytes of valid entries instead of "
                "discarding the whole cache",
                filename.string(), last_good);
}

// Deletes a file of another magic or version; false when the header was
// accepted.
bool DropForeignFile(std::ifstream& file, const std::filesystem::path& filename, u32 expected_cache_version) {
    // A file shorter than the 12 header bytes throws from these reads. LoadPipelines then still
    // has last_good at -1 and deletes the file.
    std::array<char, 8> magic;
    file.read(magic.data(), magic.size());
    const u32 cache_version = ReadValue<u32>(file);
    const bool bad_magic = magic != MAGIC_NUMBER;
    const bool old_version = cache_version != expected_cache_version;
    if (!bad_magic && !old_version) {
        return false;
    }
    // Closed before removal, since some platforms refuse to delete an open file.
    file.close();
    if (!Common::FS::RemoveFile(filename)) {
        LOG_ERROR(Common_Filesystem, "Invalid pipeline cache file and failed to delete it in \"{}\"",
                  filename.string());
        // Still true when the deletion failed: the content is unusable either way and the caller
        // must not go on reading.
        return true;
    }
    if (bad_magic) {
        LOG_ERROR(Common_Filesystem, "Invalid pipeline cache file");
    }
    if (old_version) {
        LOG_INFO(Common_Filesystem, "Deleting old pipeline cache");
    }
    return true;
}

} // namespace

// Reads the records in file order and hands each to one of the callbacks, which must consume the
// key that follows the environments, and nothing more. A missing file is not an error. Bad content
// ends the loading, but pipelines already passed to the callbacks stay loaded.
void LoadPipelines(std::stop_token stop_loading, const std::filesystem::path& filename,
                   u32 expected_cache_version,
                   std::function<void(std::ifstream&, FileEnvironment)> load_compute,
                   std::function<void(std::ifstream&, std::vector<FileEnvironment>)> load_graphics) {
    std::ifstream file(filename, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        return;
    }
    std::streamoff last_good = -1;
    try {
        // From here on a short read throws instead of returning partial values; ReadValue and
        // Deserialize depend on it.
        file.exceptions(std::ifstream::failbit | std::ifstream::badbit);
        const std::streamoff end = file.tellg();
        file.seekg(0, std::ios::beg);
        if (DropForeignFile(file, filename, expected_cache_version)) {
            return;
        }
        last_good = file.tellg();
        while (file.tellg() != end) {
            // Tested between records only. Stopping leaves the file untouched, so the remaining
            // records can be loaded another time.
            if (stop_loading.stop_requested()) {
                return;
            }
            const u32 num_envs = ReadValue<u32>(file);
            // A compute record has one environment and a graphics record at most six, matching the
            // entries of PROGRAM_STAGES.
            if (num_envs < 1 || num_envs > 6) {
                ThrowStreamFailure("Invalid pipeline cache environment count");
            }
            std::vector<FileEnvironment> envs(num_envs);
            for (FileEnvironment& env : envs) {
                env.Deserialize(file, end);
            }
            // The first environment's stage decides how the record is handled, since the file has
            // no separate marker for compute pipelines.
            if (envs.front().ShaderStage() == Shader::Stage::Compute) {
                if (num_envs != 1) {
                    ThrowStreamFailure("Invalid compute pipeline cache record");
                }
                load_compute(file, std::move(envs.front()));
            } else {
                load_graphics(file, std::move(envs));
            }
            // Moved on only after the callback has read the key. If the first record ends at byte
            // 900 and the second fails anywhere, key included, the file is cut back to 900 bytes.
            last_good = file.tellg();
        }
    } catch (const std::ios_base::failure& e) {
        LOG_ERROR(Common_Filesystem, "{}", e.what());
        file.close();
        RecoverDamagedFile(filename, last_good);
    }
}

// Writes the code without its header to a file named after the program ID, shader hash and stage,
// replacing an earlier dump of that name. Problems with the folder or file end the dump without
// affecting the caller.
void DumpShaderCode(std::span<const u64> code, u32 initial_offset, Shader::Stage stage, u64 shader_hash) {
    const std::filesystem::path& folder = Common::FS::GetZuntPath(Common::FS::ZuntPath::DumpDir);
    if (!Common::FS::CreateDir(folder)) {
        LOG_ERROR(Common_Filesystem, "Failed to create dump directory");
        return;
    }
    const std::string name =
        fmt::format("{:016x}_{:016x}_{}.ash", Settings::GetCurrentProgramID(), shader_hash, StagePrefix(stage));
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return;
    }
    ASSERT_MSG(initial_offset % sizeof(u64) == 0, "initial_offset % sizeof(u64) == 0");
    const u64 total = code.size() * sizeof(u64);
    // Clamped so that code shorter than the offset gives an empty body instead of a wrapped
    // length.
    const u64 skipped = std::min<u64>(initial_offset, total);
    const u64 length = total - skipped;
    file.write(reinterpret_cast<const char*>(code.data()) + skipped, static_cast<std::streamsize>(length));
    // Adds at least 8 zero bytes and brings the file to a multiple of 32. With 40 bytes of code,
    // 48 % 32 is 16, so 8 + 16 = 24 zeros make 64 bytes. With 24 bytes, the outer modulo turns 32
    // into 0 and just 8 zeros are added, making 32.
    const u64 zeros = 8 + ((32 - ((length + 8) % 32)) % 32);
    for (u64 i = 0; i < zeros; ++i) {
        file.put('\0');
    }
}

} // namespace VideoCommon
