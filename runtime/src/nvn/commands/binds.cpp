// Bind commands: recorded with their arguments (state objects and vertex
// layouts copied from the game's memory at recording time) and applied to
// the queue's render state when the submission is translated. The game can
// change its command memory before it submits, so the translation checks
// every stage, slot and count again before it indexes a table.
#include "nvn/commands/binds.h"

#include <cstring>
#include <vector>

#include "memory/memory.h"
#include "nvn/layer.h"
#include "nvn/object.h"
#include "nvn/objects/render_state.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// NVN's control sizes of the compute stage's binds.
constexpr uint32_t kHandleControlSize = 16;
constexpr uint32_t kBufferControlSize = 24;
constexpr uint32_t kProgramControlSize = 16;
// Bounds the count on both sides: it sizes the buffer in RecordVertexLayout and limits the count
// that CopyEntries reads back. Sixteen entries pass and seventeen stop the run.
constexpr uint32_t kMaxVertexEntries = 16;
// Leaves bit 15 of the 16-bit slot field free for kHandleHighBit.
constexpr uint32_t kMaxHandleSlot = 0x7fff;
constexpr uint32_t kHandleHighBit = 0x8000; // bit 32 of the handle, in the slot field

enum StateKind : uint32_t { kDepthStencil = 0, kPolygon = 1, kBlend = 2, kColour = 3, kChannelMask = 4 };
// The values index the name, count and table arrays in TranslateHandle as well as kC2HandleBase,
// so the order here and there must stay the same.
enum HandleKind : uint8_t { kTexture = 0, kSeparateTexture = 1, kSeparateSampler = 2, kImage = 3 };
enum BufferKind : uint8_t { kUniform = 0, kStorage = 1, kVertex = 2 };

// Holds the raw bytes of one state object. A four-byte state leaves the upper half of bytes zero.
// The translation chooses the width to read from kind, not from size.
struct StatePayload {
    uint32_t kind;
    uint32_t size;
    uint8_t bytes[8];
};
static_assert(sizeof(StatePayload) == 16);

// The field which selects the value to set: 0 the reference, 1 the write mask, 2 the value mask.
// In faces, bit 0 stands for front and bit 1 for back.
struct StencilPayload {
    uint32_t which;
    uint32_t faces;
    int32_t value;
};

// Packs a 64-bit handle into 33 bits: the low word, plus bit 32 carried in the slot. The other
// upper bits are rebuilt from bit 31, which is why RecordHandle refuses handles that fail
// Keepable.
struct HandlePayload {
    uint32_t low;
    uint8_t kind;
    uint8_t stage;
    uint16_t slot; // bit 15: bit 32 of the handle
};
static_assert(sizeof(HandlePayload) == 8);

struct BufferPayload {
    uint64_t address;
    uint32_t size;
    uint8_t kind;
    uint8_t stage;
    uint16_t slot;
};
static_assert(sizeof(BufferPayload) == 16);

// Starts a graphics program record and is followed by count ProgramStage entries. The mask may
// name stages that have no entry; those are cleared when the record is translated.
struct ProgramHeader {
    uint64_t program;
    uint32_t stage_mask;
    uint32_t count;
};
static_assert(sizeof(ProgramHeader) == 16);

// ---- Recording ----

// A handle survives the record when bits 33 to 63 repeat bit 31 and bit 32
// is set whenever bit 31 is.
bool Keepable(uint64_t handle) {
    const bool bit31 = (handle >> 31 & 1) != 0;
    const bool bit32 = (handle >> 32 & 1) != 0;
    const uint64_t high = handle >> 33;
    // For example, 0x100000005 passes because bit 31 is clear and bits 33 and up are zero.
    // 0xffffffff80000000 passes because all bits from 31 up are set. 0x80000000 is refused because
    // its upper bits do not repeat bit 31.
    return bit31 ? (high == (~uint64_t{0} >> 33) && bit32) : high == 0;
}

// Sign extension of the low word restores bits 33 to 63, then bit 32 is replaced by the one kept
// in the slot. A low word of 0x80000000 with the slot's high bit set gives 0xffffffff80000000
// again.
uint64_t RebuiltHandle(const HandlePayload& payload) {
    const uint64_t extended = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(payload.low)));
    const uint64_t bit32 = (payload.slot & kHandleHighBit) != 0 ? uint64_t{1} << 32 : 0;
    return (extended & ~(uint64_t{1} << 32)) | bit32;
}

void RecordVertexLayout(GuestContext* context, uint64_t command_buffer, Op op, int32_t count, uint64_t array,
                        uint32_t entry_size, const char* what) {
    // A negative count becomes a very large unsigned number, so the one comparison below refuses
    // it too.
    const uint32_t n = static_cast<uint32_t>(count);
    if (n > kMaxVertexEntries) {
        Fatal("nvn: %s with %d %s", op == Op::BindVertexAttribs ? "BindVertexAttribState" : "BindVertexStreamState",
              count, what);
    }
    // Sized for the larger of the two entry sizes, 8 bytes. A caller with bigger entries would
    // overrun it.
    uint8_t payload[4 + kMaxVertexEntries * 8] = {};
    std::memcpy(payload, &n, sizeof n);
    // With a count of zero the array address is not read, so it may be null.
    if (n != 0) g_mem.Read(array, payload + 4, n * entry_size);
    // Records just the bytes in use: three attributes of 4 bytes take 16 bytes, three streams of 8
    // bytes take 28.
    Record(context, command_buffer, op, payload, 4 + n * entry_size);
}

// The size must not exceed the 8 bytes of the payload. The state is copied now, so the game may
// reuse or change its state object after the call without affecting this bind.
void RecordState(GuestContext* context, uint64_t command_buffer, uint64_t state, StateKind kind, uint32_t size) {
    StatePayload payload{kind, size, {}};
    g_mem.Read(state, payload.bytes, size);
    Record(context, command_buffer, Op::BindState, &payload, sizeof payload);
}

void RecordStencil(GuestContext* context, uint64_t command_buffer, uint32_t which, uint32_t faces, int32_t value) {
    const StencilPayload payload{which, faces, value};
    Record(context, command_buffer, Op::SetStencil, &payload, sizeof payload);
}

void RecordHandle(GuestContext* context, uint64_t command_buffer, HandleKind kind, uint32_t stage, int32_t slot,
                  uint64_t handle) {
    // A negative slot turns into a number far above kMaxHandleSlot and is refused with the others.
    const uint32_t slot_number = static_cast<uint32_t>(slot);
    if (!Keepable(handle) || stage > kComputeStage || slot_number > kMaxHandleSlot) {
        Fatal("nvn: bind of handle 0x%llx (stage %u, slot %u): not an NVN handle the layer can keep",
              static_cast<ull>(handle), stage, slot_number);
    }
    // Moves bit 32 of the handle into bit 15 of the slot: handle 0x100000005 in slot 3 is kept as
    // low word 5 and slot field 0x8003.
    const uint16_t high = (handle >> 32 & 1) != 0 ? kHandleHighBit : 0;
    const HandlePayload payload{static_cast<uint32_t>(handle), kind, static_cast<uint8_t>(stage),
                                static_cast<uint16_t>(slot_number | high)};
    // Compute binds go through ControlRecord with a control size, the others through Record. The
    // payload is the same, so one translation function serves both.
    if (stage == kComputeStage) {
        ControlRecord(context, command_buffer, Op::BindHandle, &payload, sizeof payload, kHandleControlSize);
    } else {
        Record(context, command_buffer, Op::BindHandle, &payload, sizeof payload);
    }
}

void RecordBuffer(GuestContext* context, uint64_t command_buffer, BufferKind kind, uint32_t stage, int32_t slot,
                  uint64_t address, uint64_t size) {
    const uint32_t slot_number = static_cast<uint32_t>(slot);
    // The limits here are only what the payload fields can hold, since a larger size or slot would
    // be cut off silently. The slot limit for each kind of buffer is checked by TranslateBuffer.
    if (stage > kComputeStage || size > 0xffffffff || slot_number > 0xffff) {
        Fatal("nvn: buffer bind (stage %u slot %u size 0x%llx)", stage, slot_number, static_cast<ull>(size));
    }
    const BufferPayload payload{address, static_cast<uint32_t>(size), kind, static_cast<uint8_t>(stage),
                                static_cast<uint16_t>(slot_number)};
    if (stage == kComputeStage) {
        ControlRecord(context, command_buffer, Op::BindBuffer, &payload, sizeof payload, kBufferControlSize);
    } else {
        Record(context, command_buffer, Op::BindBuffer, &payload, sizeof payload);
    }
}

// The entry size given here, and the 8 given for streams, must equal the size of the table element
// in RenderState, because CopyEntries steps through the record by that size.
void nvnCommandBufferBindVertexAttribState(GuestContext* context, uint64_t command_buffer, int32_t count,
                                           uint64_t attribs) {
    RecordVertexLayout(context, command_buffer, Op::BindVertexAttribs, count, attribs, 4, "attributes");
}
void nvnCommandBufferBindVertexStreamState(GuestContext* context, uint64_t command_buffer, int32_t count,
                                           uint64_t streams) {
    RecordVertexLayout(context, command_buffer, Op::BindVertexStreams, count, streams, 8, "streams");
}
void nvnCommandBufferBindDepthStencilState(GuestContext* context, uint64_t command_buffer, uint64_t state) {
    RecordState(context, command_buffer, state, kDepthStencil, 8);
}
void nvnCommandBufferBindPolygonState(GuestContext* context, uint64_t command_buffer, uint64_t state) {
    RecordState(context, command_buffer, state, kPolygon, 4);
}
// The first byte of a blend state is its target number, which TranslateState uses to choose the
// entry to replace. That is why this call takes no target argument.
void nvnCommandBufferBindBlendState(GuestContext* context, uint64_t command_buffer, uint64_t state) {
    RecordState(context, command_buffer, state, kBlend, 8);
}
void nvnCommandBufferBindColorState(GuestContext* context, uint64_t command_buffer, uint64_t state) {
    RecordState(context, command_buffer, state, kColour, 4);
}
void nvnCommandBufferBindChannelMaskState(GuestContext* context, uint64_t command_buffer, uint64_t state) {
    RecordState(context, command_buffer, state, kChannelMask, 4);
}
void nvnCommandBufferSetStencilRef(GuestContext* context, uint64_t command_buffer, uint32_t faces, int32_t value) {
    RecordStencil(context, command_buffer, 0, faces, value);
}
void nvnCommandBufferSetStencilMask(GuestContext* context, uint64_t command_buffer, uint32_t faces, int32_t value) {
    RecordStencil(context, command_buffer, 1, faces, value);
}
void nvnCommandBufferSetStencilValueMask(GuestContext* context, uint64_t command_buffer, uint32_t faces,
                                         int32_t value) {
    RecordStencil(context, command_buffer, 2, faces, value);
}
// The order of the three floats is the record format: the translation copies them unchanged into
// polygon_offset.
void nvnCommandBufferSetPolygonOffsetClamp(GuestContext* context, uint64_t command_buffer, float factor, float units,
                                           float clamp) {
    const float payload[3] = {factor, units, clamp};
    Record(context, command_buffer, Op::SetPolygonOffsetClamp, payload, sizeof payload);
}
void nvnCommandBufferBindTexture(GuestContext* context, uint64_t command_buffer, uint32_t stage, int32_t slot,
                                 uint64_t handle) {
    RecordHandle(context, command_buffer, kTexture, stage, slot, handle);
}
void nvnCommandBufferBindSeparateTexture(GuestContext* context, uint64_t command_buffer, uint32_t stage, int32_t slot,
                                         uint64_t handle) {
    RecordHandle(context, command_buffer, kSeparateTexture, stage, slot, handle);
}
void nvnCommandBufferBindSeparateSampler(GuestContext* context, uint64_t command_buffer, uint32_t stage, int32_t slot,
                                         uint64_t handle) {
    RecordHandle(context, command_buffer, kSeparateSampler, stage, slot, handle);
}
void nvnCommandBufferBindImage(GuestContext* context, uint64_t command_buffer, uint32_t stage, int32_t slot,
                               uint64_t handle) {
    RecordHandle(context, command_buffer, kImage, stage, slot, handle);
}
void nvnCommandBufferBindUniformBuffer(GuestContext* context, uint64_t command_buffer, uint32_t stage, int32_t slot,
                                       uint64_t address, uint64_t size) {
    RecordBuffer(context, command_buffer, kUniform, stage, slot, address, size);
}
void nvnCommandBufferBindStorageBuffer(GuestContext* context, uint64_t command_buffer, uint32_t stage, int32_t slot,
                                       uint64_t address, uint64_t size) {
    RecordBuffer(context, command_buffer, kStorage, stage, slot, address, size);
}
// Vertex buffers belong to no stage. The 0 is a placeholder that the translation ignores for this
// kind.
void nvnCommandBufferBindVertexBuffer(GuestContext* context, uint64_t command_buffer, int32_t index,
                                      uint64_t address, uint64_t size) {
    RecordBuffer(context, command_buffer, kVertex, 0, index, address, size);
}

// One call can leave two records: 8 bytes with the program address for compute, and a header with
// stage entries for the graphics stages. TranslateBindRecord tells them apart by length.
void nvnCommandBufferBindProgram(GuestContext* context, uint64_t command_buffer, uint64_t program,
                                 uint32_t stage_bits) {
    const Program* object = program != 0 ? As<Program>(program, Type::program) : nullptr;
    // A program is bound only to the stages it has. A null program has no mask of its own, so the
    // low six requested bits are kept and those stages are unbound.
    const uint32_t bits = object != nullptr ? stage_bits & object->stage_mask : stage_bits & 0x3f;
    if ((bits & 1u << kComputeStage) != 0) {
        // Only the address is recorded; the compute stage is looked up in the program object at
        // translation. The graphics stages below are copied now instead.
        ControlRecord(context, command_buffer, Op::BindProgram, &program, sizeof program, kProgramControlSize);
    }
    const uint32_t graphics = bits & ~(1u << kComputeStage);
    if (graphics == 0) return;
    // Reserves room for the header, which is written after the loop, when the count is known.
    // Until then it stays in a local variable, because inserting entries may move the vector's
    // storage.
    std::vector<uint8_t> payload(sizeof(ProgramHeader));
    ProgramHeader header{program, graphics, 0};
    // A null program skips the loop and leaves a bare 16-byte header with count 0, which clears
    // the named stages.
    for (uint32_t stage = 0; object != nullptr && stage < kGraphicsStageCount; ++stage) {
        if ((graphics & 1u << stage) == 0 || !object->stages[stage].present) continue;
        const ProgramStage& entry = object->stages[stage].stage;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
        payload.insert(payload.end(), bytes, bytes + sizeof entry);
        ++header.count;
    }
    std::memcpy(payload.data(), &header, sizeof header);
    Record(context, command_buffer, Op::BindProgram, payload.data(), static_cast<uint32_t>(payload.size()));
}

// Runs during static initialisation. The entry points above have internal linkage and nothing else
// in this file refers to them, so a new one also needs its line here.
const bool kRegistered = [] {
    NVN_ENTRY(nvnCommandBufferBindVertexAttribState);
    NVN_ENTRY(nvnCommandBufferBindVertexStreamState);
    NVN_ENTRY(nvnCommandBufferBindDepthStencilState);
    NVN_ENTRY(nvnCommandBufferBindPolygonState);
    NVN_ENTRY(nvnCommandBufferBindBlendState);
    NVN_ENTRY(nvnCommandBufferBindColorState);
    NVN_ENTRY(nvnCommandBufferBindChannelMaskState);
    NVN_ENTRY(nvnCommandBufferSetStencilRef);
    NVN_ENTRY(nvnCommandBufferSetStencilMask);
    NVN_ENTRY(nvnCommandBufferSetStencilValueMask);
    NVN_ENTRY(nvnCommandBufferSetPolygonOffsetClamp);
    NVN_ENTRY(nvnCommandBufferBindTexture);
    NVN_ENTRY(nvnCommandBufferBindSeparateTexture);
    NVN_ENTRY(nvnCommandBufferBindSeparateSampler);
    NVN_ENTRY(nvnCommandBufferBindImage);
    NVN_ENTRY(nvnCommandBufferBindUniformBuffer);
    NVN_ENTRY(nvnCommandBufferBindStorageBuffer);
    NVN_ENTRY(nvnCommandBufferBindVertexBuffer);
    NVN_ENTRY(nvnCommandBufferBindProgram);
    return true;
}();

// ---- Translation ----

[[noreturn]] void TooShort() { Fatal("nvn: a bind record is too short"); }

// Stops the run unless value < limit.
void InRange(const char* what, uint32_t value, uint32_t limit) {
    // The limit itself is out of range. A caller that checks a count instead of an index therefore
    // passes its maximum plus one.
    if (value >= limit) Fatal("nvn: bind: %s %u out of range", what, value);
}

template <typename T>
T Field(const uint8_t* payload, uint32_t length, uint32_t at = 0) {
    // Only a minimum length is enforced, so bytes after the field are ignored.
    if (at + sizeof(T) > length) TooShort();
    T value;
    // Copied instead of cast, because the payload is a plain byte pointer and the offset may not
    // suit the alignment of T.
    std::memcpy(&value, payload + at, sizeof value);
    return value;
}

template <typename T, size_t N>
void CopyEntries(std::array<T, N>& table, uint32_t& count, const uint8_t* payload, uint32_t length,
                 const char* what) {
    const uint32_t n = Field<uint32_t>(payload, length);
    // The count is checked before it is stored or used to index the table, so 16 is the highest
    // that gets through.
    InRange(what, n, kMaxVertexEntries + 1);
    count = n;
    // Entries follow the 4-byte count: three streams of 8 bytes are read at offsets 4, 12 and 20.
    // Table entries from n on keep their old values, so readers have to respect the count.
    for (uint32_t i = 0; i < n; ++i) table[i] = Field<T>(payload, length, 4 + i * static_cast<uint32_t>(sizeof(T)));
}

void TranslateComputeProgram(RenderState& s, uint64_t program) {
    s.compute_program = program;
    // Cleared first, so that binding program 0 leaves an empty compute stage and not the previous
    // one.
    s.compute_stage = {};
    if (program != 0) s.compute_stage = As<Program>(program, Type::program)->stages[kComputeStage];
}

void TranslateGraphicsProgram(RenderState& s, const uint8_t* payload, uint32_t length) {
    const auto header = Field<ProgramHeader>(payload, length);
    s.graphics_program = header.program;
    // Every stage named in the mask is cleared before the entries are applied. With mask 0x3 and a
    // single entry for stage 0, stage 1 ends up empty, while stages outside the mask keep what
    // they had.
    for (uint32_t stage = 0; stage < kGraphicsStageCount; ++stage) {
        if ((header.stage_mask & 1u << stage) != 0) s.graphics_stages[stage] = {};
    }
    // Field checks each entry against the record length, so a count that is too large stops the
    // run at the first entry that does not fit.
    for (uint32_t i = 0; i < header.count; ++i) {
        const auto entry = Field<ProgramStage>(payload, length, sizeof header + i * sizeof(ProgramStage));
        const uint32_t stage = entry.stage;
        // The stage comes from the entry itself and is used as an index, so it needs its own check
        // apart from the mask.
        InRange("program stage", stage, kGraphicsStageCount);
        s.graphics_stages[stage] = {entry, true};
    }
}

// Reads the bytes both as a 32-bit and as a 64-bit value, then lets the kind choose. Field has
// already made sure that all 8 bytes are there, even for a four-byte state.
void TranslateState(RenderState& s, const StatePayload& state) {
    uint32_t word = 0;
    uint64_t bytes = 0;
    std::memcpy(&word, state.bytes, sizeof word);
    std::memcpy(&bytes, state.bytes, sizeof bytes);
    switch (state.kind) {
    case kDepthStencil: s.depth_stencil = bytes; break;
    case kPolygon: s.polygon = word; break;
    case kColour: s.colour = word; break;
    case kChannelMask: s.channel_mask = word; break;
    case kBlend:
        // Byte 0 is checked before it indexes the blend table. Only that target is replaced, and
        // the stored value still includes the target byte.
        InRange("blend target", state.bytes[0], kBlendTargets);
        s.blend[state.bytes[0]] = bytes;
        break;
    default: break; // kinds the layer never records
    }
}

template <typename T>
void SetFaces(FacePair<T>& pair, uint32_t faces, T value) {
    // The bits are tested separately: 1 sets the front, 2 the back, 3 both, and 0 leaves the pair
    // as it was.
    if (faces & 1) pair.front = value;
    if (faces & 2) pair.back = value;
}

void TranslateStencil(RenderState& s, const StencilPayload& stencil) {
    // The masks are kept unsigned and the reference signed. SetFaces deduces T from the pair and
    // from the value, so both must have the same type.
    const auto value = static_cast<uint32_t>(stencil.value);
    switch (stencil.which) {
    case 0: SetFaces(s.stencil_reference, stencil.faces, stencil.value); break;
    case 1: SetFaces(s.stencil_write_mask, stencil.faces, value); break;
    default: SetFaces(s.stencil_value_mask, stencil.faces, value); break;
    }
}

void TranslateHandle(RenderState& s, const HandlePayload& bind) {
    static const char* const kSlotNames[] = {"texture slot", "separate texture slot", "separate sampler slot",
                                             "image slot"};
    static const uint32_t kSlotCounts[] = {kTextureSlots, kSeparateTextureSlots, kSeparateSamplerSlots, kImageSlots};
    // This test must stay ahead of the array lookups below, which are indexed by kind.
    if (bind.kind > kImage) return; // kinds the layer never records
    InRange("stage", bind.stage, kStageCount);
    // Strips the handle's bit 32 from the field before the range check: 0x8003 means slot 3.
    const uint32_t slot = bind.slot & kMaxHandleSlot;
    InRange(kSlotNames[bind.kind], slot, kSlotCounts[bind.kind]);
    const uint64_t handle = RebuiltHandle(bind);
    StageBindings& b = s.bindings[bind.stage];
    uint64_t* tables[] = {b.textures.data(), b.separate_textures.data(), b.separate_samplers.data(), b.images.data()};
    tables[bind.kind][slot] = handle;
    // The handle is also written into the stage's c2 data, 8 bytes per slot from the base of its
    // kind, so slot 3 lies 24 bytes past the base. The tables are indexed by stage number but c2
    // by PipelineOrder, and both copies must change together.
    uint8_t* c2 = s.c2[PipelineOrder(bind.stage)].data();
    std::memcpy(c2 + kC2HandleBase[bind.kind] + 8 * slot, &handle, sizeof handle);
}

void TranslateBuffer(RenderState& s, const BufferPayload& bind) {
    const BufferBinding binding{bind.address, bind.size};
    switch (bind.kind) {
    case kUniform:
        InRange("stage", bind.stage, kStageCount);
        InRange("uniform buffer slot", bind.slot, kUniformBufferSlots);
        s.bindings[bind.stage].uniform_buffers[bind.slot] = binding;
        break;
    case kStorage: {
        InRange("stage", bind.stage, kStageCount);
        InRange("storage buffer slot", bind.slot, kStorageBufferSlots);
        s.bindings[bind.stage].storage_buffers[bind.slot] = binding;
        // Compute storage buffers stay in the bindings table only; the copy below is for the
        // graphics stages.
        if (bind.stage == kComputeStage) break;
        // Each stage has 0x100 bytes and each slot 0x10. Pipeline order 2 with slot 3 lands at
        // kC0StorageBase + 0x230. The binding is copied as it lies in memory, so the layout of
        // BufferBinding is part of this format.
        const uint32_t at = kC0StorageBase + 0x100 * PipelineOrder(bind.stage) + 0x10 * bind.slot;
        std::memcpy(s.graphics_c0.data() + at, &binding, sizeof binding);
        break;
    }
    // The recorded stage is not looked at, as there is one vertex buffer table for all stages.
    case kVertex:
        InRange("vertex buffer", bind.slot, kVertexSlots);
        s.vertex_buffers[bind.slot] = binding;
        break;
    default: break; // kinds the layer never records
    }
}

} // namespace

// Applies one record to the translator's state. It returns false, with the state untouched, when
// the op is not one of the binds handled here; a malformed record stops the run instead of
// returning.
bool TranslateBindRecord(Translator& translator, Op op, const uint8_t* payload, uint32_t length) {
    RenderState& s = translator.state;
    switch (op) {
    case Op::BindVertexAttribs:
        CopyEntries(s.vertex_attribs, s.vertex_attrib_count, payload, length, "attribute count");
        return true;
    case Op::BindVertexStreams:
        CopyEntries(s.vertex_streams, s.vertex_stream_count, payload, length, "stream count");
        return true;
    case Op::BindProgram:
        // A record of exactly 8 bytes is a compute bind. A graphics record has at least its
        // 16-byte header, so the two cannot be confused as long as the header stays larger than an
        // address.
        if (length == sizeof(uint64_t)) {
            TranslateComputeProgram(s, Field<uint64_t>(payload, length));
        } else {
            TranslateGraphicsProgram(s, payload, length);
        }
        return true;
    case Op::BindState: TranslateState(s, Field<StatePayload>(payload, length)); return true;
    case Op::SetStencil: TranslateStencil(s, Field<StencilPayload>(payload, length)); return true;
    case Op::SetPolygonOffsetClamp: s.polygon_offset = Field<std::array<float, 3>>(payload, length); return true;
    case Op::BindHandle: TranslateHandle(s, Field<HandlePayload>(payload, length)); return true;
    case Op::BindBuffer: TranslateBuffer(s, Field<BufferPayload>(payload, length)); return true;
    default: return false;
    }
}

} // namespace rt::nvn
