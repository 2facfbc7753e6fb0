// Command buffers: command and control memory handed over by the game (also
// from inside its out-of-memory callback), the record frame, the segment
// lists in control memory and the reader of a command handle.
#include "nvn/objects/cmdbuf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "hle/hle.h"
#include "memory/memory.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/object.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// These two values go to the game's callback as its second argument, so they are part of the guest
// interface and must keep their numbers.
constexpr uint32_t kKindCommand = 0;
constexpr uint32_t kKindControl = 1;
// Room kept at the end of control memory for a jump entry.
constexpr uint64_t kJumpRoom = 16;
// The smallest block still leaves 16 bytes after the jump room, which is just enough for the list
// mark that opens a recording.
constexpr uint64_t kMinControlMemory = 32;
// Smallest request made to the callback for control memory. Larger control records raise it in
// ControlRecord.
constexpr uint64_t kControlAsk = 256;
constexpr uint64_t kCommandAsk = 512;
// One entry is u64 address, u32 size, u32 zero and u64 zero, 8 + 4 + 4 + 8 = 24 bytes.
// FlushSegment writes with this stride and Segments reads with it.
constexpr uint64_t kSegmentEntrySize = 24;
constexpr uint64_t kSegmentHeaderSize = 8;
// Records and control entries up to this size are built on the stack.
constexpr size_t kFixedBuffer = 256;

// Indexed by the numeric value of Op, so the order must follow the enum: Draw is 26 and sits at
// index 26. Slot 0 is a filler because the operations start at 1.
const char* const kOpNames[] = {
    "?",
    "ReportCounter",
    "ResetCounter",
    "Barrier",
    "SetTexturePool",
    "SetSamplerPool",
    "FenceSync",
    "WaitSync",
    "CopyBufferToTexture",
    "ClearTexture",
    "SetRenderTargets",
    "SetViewports",
    "SetDepthRanges",
    "SetScissors",
    "BindMultisampleState",
    "ClearColor",
    "ClearDepthStencil",
    "SignalEvent",
    "BindVertexAttribs",
    "BindVertexStreams",
    "BindProgram",
    "BindState",
    "SetStencil",
    "SetPolygonOffsetClamp",
    "BindHandle",
    "BindBuffer",
    "Draw",
    "DrawIndirect",
    "ClearBuffer",
    "Dispatch",
    "ScratchMemory",
    "SetDepthBounds",
    "UpdateBuffer",
    "CopyTextureToBuffer",
    "CopyTextureToTexture",
    "CopyBufferToBuffer",
    "DispatchIndirect",
};

// Host side of one guest command buffer. Its addresses are guest addresses; the records and
// entries themselves live in memory the game supplies.
class CommandBuffer final : public Object {
public:
    uint64_t address = 0;
    uint64_t callback = 0;
    uint64_t callback_data = 0;
    bool command_callback_enabled = true;
    bool recording = false;
    // Command memory runs from command_start to command_end, with the next record going to
    // command_position. Adding a new block replaces all three.
    uint64_t command_start = 0;
    uint64_t command_position = 0;
    uint64_t command_end = 0;
    // Start of the records not yet noted in control memory. The stretch from here to
    // command_position is pending until FlushSegment runs.
    uint64_t segment_start = 0;
    uint64_t control_start = 0;
    uint64_t control_position = 0;
    // Lies kJumpRoom bytes before the real end of the block. Entries stop here, so a jump to the
    // next block still fits at control_position.
    uint64_t control_limit = 0;
    // Guest address of the segment list still being extended, or 0 if the next stretch must start
    // a new list. When it is set, the list's last entry ends exactly at control_position.
    uint64_t open_list = 0;
    // Address of the list mark of the current recording. It stays in the block where recording
    // began, even after control memory has moved on.
    uint64_t list_start = 0;
};

// Guards g_live only. The fields of a CommandBuffer are not covered by it.
std::mutex g_live_mu;
// Never destroyed: command buffers the game abandons live to the end.
std::map<uint64_t, CommandBuffer*>& g_live = *new std::map<uint64_t, CommandBuffer*>;

using ull = unsigned long long;

CommandBuffer* BufferAt(uint64_t command_buffer) { return As<CommandBuffer>(command_buffer, Type::commandBuffer); }

// Bytes assembled for one guest write: on the stack up to kFixedBuffer.
class Assembly {
public:
    // The buffer is zeroed up front, and that is where the zero padding after a payload comes
    // from, since FillRecord copies only the payload's own bytes.
    explicit Assembly(size_t size) : size_(size) {
        if (size > kFixedBuffer) heap_.resize(size);
        std::memset(Data(), 0, size);
    }
    // An empty heap_ means the size fitted the array, as resize is only called for sizes above
    // kFixedBuffer.
    uint8_t* Data() { return heap_.empty() ? fixed_.data() : heap_.data(); }
    void WriteTo(uint64_t address) { g_mem.Write(address, Data(), size_); }

private:
    size_t size_;
    std::array<uint8_t, kFixedBuffer> fixed_;
    std::vector<uint8_t> heap_;
};

// ---- Asking the game for memory ----

[[noreturn]] void NotEnough(const char* kind) {
    Fatal("nvn: CommandBuffer out-of-memory callback didn't add enough %s memory.", kind);
}

// The game's callback runs inside this call and may re-enter the nvnCommandBufferAdd entry points,
// which change the positions, limits and open_list of this same buffer. Callers must reread those
// fields afterwards and check that the room really grew.
void AskForMemory(GuestContext* context, CommandBuffer* buffer, uint32_t kind, uint64_t minimum) {
    if (buffer->callback == 0) {
        Fatal("nvn: CommandBuffer has run out of %s memory with no out-of-memory callback.",
              kind == kKindCommand ? "command" : "control");
    }
    hle::CallGuest(context, buffer->callback, {buffer->address, kind, minimum, buffer->callback_data});
}

// Makes sure `needed` bytes of control memory (beyond the jump room) are
// free at the position, asking the game for at least `ask` bytes.
void EnsureControl(GuestContext* context, CommandBuffer* buffer, uint64_t needed, uint64_t ask) {
    if (buffer->control_position + needed <= buffer->control_limit) return;
    AskForMemory(context, buffer, kKindControl, ask);
    // The block may have been replaced during the callback, so the room is measured again from the
    // current fields. A callback that added nothing, or too little, ends in the fatal error.
    if (buffer->control_limit + kJumpRoom - buffer->control_position < needed + kJumpRoom) NotEnough("control");
}

// ---- Segment lists ----

// Notes the command memory written since the last flush in the open
// segment list (extending its last entry when the stretch continues it).
void FlushSegment(GuestContext* context, CommandBuffer* buffer) {
    // Nothing is pending, either because no record was written or because an outer flush has
    // already claimed the stretch.
    if (buffer->segment_start == buffer->command_position) return;
    const uint64_t start = buffer->segment_start;
    const uint64_t length = buffer->command_position - start;
    // The stretch is claimed before any memory is requested. If the callback adds command memory,
    // the nested flush then finds nothing pending and the stretch is not listed twice.
    buffer->segment_start = buffer->command_position;
    if (buffer->open_list != 0) {
        // An open list holds at least one entry, because the header and its first entry are
        // written in the same call. Stepping back 24 bytes therefore lands on an entry.
        const uint64_t last = buffer->control_position - kSegmentEntrySize;
        const uint64_t last_address = Load<uint64_t>(last);
        const uint32_t last_size = Load<uint32_t>(last + 8);
        // Merging needs adjacent addresses and a sum that fits 32 bits. With a last entry of
        // 0x1000 and size 0x40, a stretch starting at 0x1040 of 0x20 bytes only changes the size
        // to 0x60.
        if (last_address + last_size == start && last_size + length < (uint64_t{1} << 32)) {
            Store<uint32_t>(last + 8, static_cast<uint32_t>(last_size + length));
            return;
        }
    }
    // Room for a header and an entry is requested even if the list is already open. The callback
    // may bring a new control block, which closes the list, so open_list has to be tested after
    // this call.
    EnsureControl(context, buffer, kSegmentHeaderSize + kSegmentEntrySize, kControlAsk);
    if (buffer->open_list == 0) {
        buffer->open_list = buffer->control_position;
        const uint32_t header[2] = {kEntrySegments, 0};
        Store(buffer->open_list, header);
        buffer->control_position += kSegmentHeaderSize;
    }
    // The count in guest memory is raised with each entry, so the header matches the list without
    // a closing step.
    Store<uint32_t>(buffer->open_list + 4, Load<uint32_t>(buffer->open_list + 4) + 1);
    const struct {
        uint64_t address;
        uint32_t size, zero;
        uint64_t zero2;
    } entry{start, static_cast<uint32_t>(length), 0, 0};
    static_assert(sizeof entry == kSegmentEntrySize);
    Store(buffer->control_position, entry);
    buffer->control_position += kSegmentEntrySize;
}

// ---- Records ----

void RequireRecording(const CommandBuffer* buffer, Op op) {
    if (!buffer->recording) Fatal("nvn: %s recorded outside BeginRecording/EndRecording", OpName(op));
}

// Packs the operation in the low half and the whole record size in the high half: Draw (26) with
// 20 bytes gives 0x0014001a. The size must therefore fit 16 bits, and `out` must already be zeroed
// for the padding.
void FillRecord(uint8_t* out, Op op, uint32_t record_size, const void* payload, uint32_t length) {
    const uint32_t header = static_cast<uint32_t>(op) | record_size << 16;
    std::memcpy(out, &header, sizeof header);
    if (length != 0) std::memcpy(out + 4, payload, length);
}

// ---- Entry points ----

bool nvnCommandBufferInitialize(GuestContext*, uint64_t command_buffer, uint64_t) {
    CommandBuffer* object = new CommandBuffer;
    object->address = command_buffer;
    CommandBuffer* old = nullptr;
    {
        std::lock_guard lock(g_live_mu);
        CommandBuffer*& slot = g_live[command_buffer];
        old = slot;
        slot = object;
    }
    delete old;
    PutHeader(command_buffer, Type::commandBuffer, object);
    return true;
}

void nvnCommandBufferFinalize(GuestContext*, uint64_t command_buffer) {
    CommandBuffer* object = BufferAt(command_buffer);
    {
        std::lock_guard lock(g_live_mu);
        g_live.erase(command_buffer);
    }
    // The header is cleared before the object is deleted, so guest memory does not keep a pointer
    // to a freed object.
    PutHeader(command_buffer, Type::commandBuffer, nullptr);
    delete object;
}

// The label is ignored; only the handle is looked up.
void nvnCommandBufferSetDebugLabel(GuestContext*, uint64_t command_buffer, uint64_t) { BufferAt(command_buffer); }

void nvnCommandBufferSetMemoryCallback(GuestContext*, uint64_t command_buffer, uint64_t callback) {
    BufferAt(command_buffer)->callback = callback;
}
uint64_t nvnCommandBufferGetMemoryCallback(GuestContext*, uint64_t command_buffer) {
    return BufferAt(command_buffer)->callback;
}
void nvnCommandBufferSetMemoryCallbackData(GuestContext*, uint64_t command_buffer, uint64_t data) {
    BufferAt(command_buffer)->callback_data = data;
}
uint64_t nvnCommandBufferGetMemoryCallbackData(GuestContext*, uint64_t command_buffer) {
    return BufferAt(command_buffer)->callback_data;
}
// Affects command memory only. With it off, Record stops with a fatal error when the block is
// full, while control memory still goes through the callback.
void nvnCommandBufferSetCommandMemoryCallbackEnabled(GuestContext*, uint64_t command_buffer, bool enabled) {
    BufferAt(command_buffer)->command_callback_enabled = enabled;
}

// A segment entry holds a 32-bit size, so a stretch of 4 GiB or more is
// refused with the range message.
void nvnCommandBufferAddCommandMemory(GuestContext* context, uint64_t command_buffer, uint64_t pool, int64_t offset,
                                      uint64_t size) {
    CommandBuffer* buffer = BufferAt(command_buffer);
    const PoolSpan span = PoolOf(pool);
    const uint64_t start = span.start + static_cast<uint64_t>(offset);
    // The order matters: offset is known to be at most span.size before the subtraction, so it
    // cannot wrap. In a pool of 0x100 bytes, offset 0xc0 accepts size 0x40 and refuses 0x44.
    if (offset < 0 || static_cast<uint64_t>(offset) > span.size || size > span.size - static_cast<uint64_t>(offset) ||
        start % 4 != 0 || size % 4 != 0 || size >= (uint64_t{1} << 32)) {
        Fatal("nvn: nvnCommandBufferAddCommandMemory: 0x%llx+0x%llx outside its pool (0x%llx bytes) or not 4-aligned",
              static_cast<ull>(offset), static_cast<ull>(size), static_cast<ull>(span.size));
    }
    // Records still pending in the old block must be listed before the positions move, or the
    // finished list would lack them.
    FlushSegment(context, buffer);
    buffer->command_start = start;
    buffer->command_position = start;
    buffer->segment_start = start;
    buffer->command_end = start + size;
}

void nvnCommandBufferAddControlMemory(GuestContext*, uint64_t command_buffer, uint64_t memory, uint64_t size) {
    CommandBuffer* buffer = BufferAt(command_buffer);
    if (size < kMinControlMemory) {
        Fatal("nvn: nvnCommandBufferAddControlMemory: 0x%llx bytes is too small", static_cast<ull>(size));
    }
    // In the middle of a recording the old block is linked to the new one. The 16 bytes written
    // here are the room control_limit held back. Without a previous block there is nothing to
    // link.
    if (buffer->recording && buffer->control_start != 0) {
        const uint64_t jump[2] = {kEntryJump, memory};
        Store(buffer->control_position, jump);
    }
    buffer->control_start = memory;
    buffer->control_position = memory;
    buffer->control_limit = memory + size - kJumpRoom;
    // A segment list has its entries directly behind its header, so it cannot continue in another
    // block. The next flush opens a new list here.
    buffer->open_list = 0;
}

uint64_t nvnCommandBufferGetCommandMemorySize(GuestContext*, uint64_t command_buffer) {
    const CommandBuffer* buffer = BufferAt(command_buffer);
    return buffer->command_end - buffer->command_start;
}
uint64_t nvnCommandBufferGetCommandMemoryUsed(GuestContext*, uint64_t command_buffer) {
    const CommandBuffer* buffer = BufferAt(command_buffer);
    return buffer->command_position - buffer->command_start;
}
uint64_t nvnCommandBufferGetCommandMemoryFree(GuestContext*, uint64_t command_buffer) {
    const CommandBuffer* buffer = BufferAt(command_buffer);
    return buffer->command_end - buffer->command_position;
}
uint64_t nvnCommandBufferGetControlMemorySize(GuestContext*, uint64_t command_buffer) {
    const CommandBuffer* buffer = BufferAt(command_buffer);
    // The jump room is added back, so the game sees the full size it passed in: 256 bytes give a
    // limit at 240 and a reported size of 256.
    return buffer->control_limit - buffer->control_start + kJumpRoom;
}
uint64_t nvnCommandBufferGetControlMemoryUsed(GuestContext*, uint64_t command_buffer) {
    const CommandBuffer* buffer = BufferAt(command_buffer);
    return buffer->control_position - buffer->control_start;
}
uint64_t nvnCommandBufferGetControlMemoryFree(GuestContext*, uint64_t command_buffer) {
    const CommandBuffer* buffer = BufferAt(command_buffer);
    return buffer->control_limit - buffer->control_position + kJumpRoom;
}

void nvnCommandBufferBeginRecording(GuestContext* context, uint64_t command_buffer) {
    CommandBuffer* buffer = BufferAt(command_buffer);
    if (buffer->recording) Fatal("nvn: nvnCommandBufferBeginRecording while recording");
    buffer->recording = true;
    // Closes any earlier list, so that the first flush does not extend an entry belonging to
    // another recording.
    buffer->open_list = 0;
    buffer->segment_start = buffer->command_position;
    EnsureControl(context, buffer, 16, kControlAsk);
    // Taken only after EnsureControl, since the callback may have switched to another block and
    // the mark must be in the one now in use.
    buffer->list_start = buffer->control_position;
    const uint64_t mark[2] = {kEntryListMark, kListMark};
    Store(buffer->list_start, mark);
    buffer->control_position += sizeof mark;
}

uint64_t nvnCommandBufferEndRecording(GuestContext* context, uint64_t command_buffer) {
    CommandBuffer* buffer = BufferAt(command_buffer);
    if (!buffer->recording) return 0;
    // Flushing comes before the end entry, as the reader stops there and would miss a later
    // segment list.
    FlushSegment(context, buffer);
    EnsureControl(context, buffer, 8, kControlAsk);
    Store<uint64_t>(buffer->control_position, kEntryEnd);
    buffer->control_position += 8;
    buffer->open_list = 0;
    // Cleared last: if the callback adds control memory during the two steps above, the recording
    // flag is what makes nvnCommandBufferAddControlMemory write the linking jump.
    buffer->recording = false;
    // The handle points just past the 16-byte mark, where the first real entry starts. HasListMark
    // looks back over those 16 bytes to recognise it.
    return buffer->list_start + 16;
}

const bool kRegistered = [] {
    NVN_ENTRY(nvnCommandBufferInitialize);
    NVN_ENTRY(nvnCommandBufferFinalize);
    NVN_ENTRY(nvnCommandBufferSetDebugLabel);
    NVN_ENTRY(nvnCommandBufferSetMemoryCallback);
    NVN_ENTRY(nvnCommandBufferGetMemoryCallback);
    NVN_ENTRY(nvnCommandBufferSetMemoryCallbackData);
    NVN_ENTRY(nvnCommandBufferGetMemoryCallbackData);
    NVN_ENTRY(nvnCommandBufferSetCommandMemoryCallbackEnabled);
    NVN_ENTRY(nvnCommandBufferAddCommandMemory);
    NVN_ENTRY(nvnCommandBufferAddControlMemory);
    NVN_ENTRY(nvnCommandBufferGetCommandMemorySize);
    NVN_ENTRY(nvnCommandBufferGetCommandMemoryUsed);
    NVN_ENTRY(nvnCommandBufferGetCommandMemoryFree);
    NVN_ENTRY(nvnCommandBufferGetControlMemorySize);
    NVN_ENTRY(nvnCommandBufferGetControlMemoryUsed);
    NVN_ENTRY(nvnCommandBufferGetControlMemoryFree);
    NVN_ENTRY(nvnCommandBufferBeginRecording);
    NVN_ENTRY(nvnCommandBufferEndRecording);
    return true;
}();

// ---- Reading a handle ----

[[noreturn]] void BadEntry(uint64_t handle, uint32_t kind, uint64_t at) {
    Fatal("nvn: command list 0x%llx: bad control entry %u at 0x%llx", static_cast<ull>(handle), kind,
          static_cast<ull>(at));
}

// The stretches of control memory walked so far: a jump into one of them
// would walk it again without end.
class Walked {
public:
    explicit Walked(uint64_t start) : start_(start) {}
    // Ranges are half-open and include the stretch still being walked. For a walk from 0x1000 with
    // its jump at 0x1040, current_end is 0x1050: a target of 0x1020 is refused, while 0x1050 is
    // accepted.
    bool Contains(uint64_t address, uint64_t current_end) const {
        if (address >= start_ && address < current_end) return true;
        return std::any_of(done_.begin(), done_.end(),
                           [address](const Segment& s) { return address >= s.address && address < s.address + s.size; });
    }
    void Jump(uint64_t from_end, uint64_t to) {
        done_.push_back({start_, from_end - start_});
        start_ = to;
    }

private:
    uint64_t start_;
    std::vector<Segment> done_;
};

} // namespace

const char* OpName(Op op) {
    const auto number = static_cast<size_t>(op);
    return number < std::size(kOpNames) ? kOpNames[number] : "?";
}

void Record(GuestContext* context, uint64_t command_buffer, Op op, const void* payload, uint32_t length) {
    CommandBuffer* buffer = BufferAt(command_buffer);
    RequireRecording(buffer, op);
    const uint64_t size = RecordSize(length);
    if (size > kMaxRecordSize) Fatal("nvn: a %s record of %u bytes is too large", OpName(op), length);
    // A buffer that has no command memory yet has position and end at 0, so its first record also
    // takes this path.
    if (buffer->command_position + size > buffer->command_end) {
        if (!buffer->command_callback_enabled) {
            Fatal("nvn: out of command memory with its callback disabled: not supported");
        }
        // AddCommandMemory flushes the old block during this call, so the callback for command
        // memory can lead to a second, nested request for control memory.
        AskForMemory(context, buffer, kKindCommand, std::max(kCommandAsk, size));
        if (buffer->command_position + size > buffer->command_end) NotEnough("command");
    }
    Assembly record(size);
    FillRecord(record.Data(), op, static_cast<uint32_t>(size), payload, length);
    record.WriteTo(buffer->command_position);
    buffer->command_position += size;
}

void ControlRecord(GuestContext* context, uint64_t command_buffer, Op op, const void* payload, uint32_t length,
                   uint32_t control_size) {
    CommandBuffer* buffer = BufferAt(command_buffer);
    RequireRecording(buffer, op);
    // The 8 extra bytes are the entry kind and the record header. A multiple of 8 keeps the
    // following entries aligned: a 20-byte payload needs at least 28 and thus a control size of
    // 32.
    if (control_size % 8 != 0 || control_size < uint64_t{length} + 8) {
        Fatal("nvn: a %s record of %u bytes does not fit NVN's %u", OpName(op), length, control_size);
    }
    // Earlier records in command memory have to be listed ahead of this entry, because the order
    // of control entries is the order of execution the reader returns.
    FlushSegment(context, buffer);
    // The request includes the jump room: a size of 232 asks for 256 bytes, 240 also for 256, and
    // 248 for 264.
    const uint64_t ask = control_size < 240 ? kControlAsk : uint64_t{control_size} + 16;
    if (buffer->control_position + control_size > buffer->control_limit) {
        AskForMemory(context, buffer, kKindControl, ask);
        if (buffer->control_position + control_size > buffer->control_limit) NotEnough("control");
    }
    Assembly entry(control_size);
    const uint32_t kind = kEntryControl;
    std::memcpy(entry.Data(), &kind, sizeof kind);
    // The record begins after the 4-byte kind, so its size is control_size - 4. The reader adds
    // those 4 bytes again to reach the next entry.
    FillRecord(entry.Data() + 4, op, control_size - 4, payload, length);
    entry.WriteTo(buffer->control_position);
    buffer->control_position += control_size;
    // The entry now separates the old segment list from what follows, so later stretches need a
    // list of their own after it.
    buffer->open_list = 0;
}

namespace {

// Whether the 16 bytes before the handle are readable and hold a list mark.
bool HasListMark(uint64_t handle) {
    // Handles below 16 are refused before the subtraction could wrap. The region must also reach
    // up to the handle, so both words of the mark can be read.
    const auto region = handle >= 16 ? g_mem.Find(handle - 16) : std::nullopt;
    if (!region || region->end() < handle || (region->permissions & kRead) == 0) return false;
    const uint64_t mark[2] = {Load<uint64_t>(handle - 16), Load<uint64_t>(handle - 8)};
    return (mark[0] & 0xff) == kEntryListMark && mark[1] == kListMark;
}

} // namespace

std::vector<Segment> Segments(uint64_t handle) {
    if (!HasListMark(handle)) {
        Fatal("nvn: 0x%llx is not a command handle of the layer", static_cast<ull>(handle));
    }
    std::vector<Segment> segments;
    Walked walked(handle);
    // Each entry moves `at` to the next one by its own length; a segment list with two entries
    // takes 8 + 2 * 24 = 56 bytes. The walk ends at an end entry or in a fatal error.
    for (uint64_t at = handle;;) {
        const uint8_t kind = Load<uint8_t>(at);
        switch (kind) {
        case kEntrySegments: {
            const uint32_t count = Load<uint32_t>(at + 4);
            at += kSegmentHeaderSize;
            for (uint32_t i = 0; i < count; ++i, at += kSegmentEntrySize) {
                segments.push_back({Load<uint64_t>(at), Load<uint32_t>(at + 8)});
            }
            break;
        }
        case kEntryControl: {
            const uint32_t size = Load<uint32_t>(at + 4) >> 16;
            // The segment points at the record inside control memory, past the kind word, so
            // callers can parse it just like records in command memory.
            segments.push_back({at + 4, size});
            at += uint64_t{size} + 4;
            break;
        }
        case kEntryJump: {
            const uint64_t to = Load<uint64_t>(at + 8);
            // The current stretch is checked up to the end of this jump entry, so a jump to itself
            // is refused too.
            if (walked.Contains(to, at + 16)) BadEntry(handle, kind, at);
            walked.Jump(at + 16, to);
            at = to;
            break;
        }
        case kEntryEnd:
            return segments;
        default:
            BadEntry(handle, kind, at);
        }
    }
}

} // namespace rt::nvn
