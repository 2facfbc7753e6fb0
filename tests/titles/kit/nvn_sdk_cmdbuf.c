/* The stand-in SDK's command buffers: control memory handed over by the
 * caller or asked for through the memory callback, used as the NVN layer
 * uses it (a 16-byte list mark at BeginRecording, an 8-byte end entry at
 * EndRecording, 16 bytes kept free for a jump entry, 256 bytes asked for
 * at a time), and command memory taken as given. The object lives in the
 * caller's memory. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "nvn_sdk.h"

typedef uint64_t u64;

#define KIND_COMMAND 0
#define KIND_CONTROL 1
#define JUMP_ROOM 16
#define CONTROL_ASK 256
#define ENTRY_LIST_MARK 1
#define ENTRY_END 2
#define ENTRY_JUMP 4
#define LIST_MARK 0x5453494c4e564e4cull /* "LNVNLIST" */

typedef void (*MemoryCallback)(void* command_buffer, int kind, size_t min_size, void* data);

typedef struct {
    MemoryCallback callback;
    void* callback_data;
    u64 recording;
    u64 command_pool, command_offset, command_size;
    u64 control_start, control_position, control_limit;
    u64 list_start;
} CommandBuffer;

static void put64(u64 address, u64 value) { *(volatile u64*)(uintptr_t)address = value; }

/* Room for `needed` bytes beyond the jump room; the callback is asked once
 * and trusted. */
static void ensure_control(CommandBuffer* b, u64 needed) {
    if (b->control_position + needed <= b->control_limit) return;
    if (b->callback != NULL) b->callback(b, KIND_CONTROL, CONTROL_ASK, b->callback_data);
}

uint8_t nvn_sdk_CommandBufferInitialize(CommandBuffer* b, const void* device) {
    (void)device;
    memset(b, 0, sizeof *b);
    return 1;
}
void nvn_sdk_CommandBufferFinalize(CommandBuffer* b) { memset(b, 0, sizeof *b); }
void nvn_sdk_CommandBufferSetMemoryCallback(CommandBuffer* b, MemoryCallback callback) { b->callback = callback; }
MemoryCallback nvn_sdk_CommandBufferGetMemoryCallback(const CommandBuffer* b) { return b->callback; }
void nvn_sdk_CommandBufferSetMemoryCallbackData(CommandBuffer* b, void* data) { b->callback_data = data; }
void* nvn_sdk_CommandBufferGetMemoryCallbackData(const CommandBuffer* b) { return b->callback_data; }

void nvn_sdk_CommandBufferAddCommandMemory(CommandBuffer* b, u64 pool, ptrdiff_t offset, size_t size) {
    b->command_pool = pool;
    b->command_offset = (u64)offset;
    b->command_size = size;
}

void nvn_sdk_CommandBufferAddControlMemory(CommandBuffer* b, void* memory, size_t size) {
    const u64 address = (u64)(uintptr_t)memory;
    if (b->recording && b->control_start != 0) {
        put64(b->control_position, ENTRY_JUMP);
        put64(b->control_position + 8, address);
    }
    b->control_start = address;
    b->control_position = address;
    b->control_limit = address + size - JUMP_ROOM;
}

size_t nvn_sdk_CommandBufferGetControlMemorySize(const CommandBuffer* b) {
    return b->control_limit - b->control_start + JUMP_ROOM;
}
size_t nvn_sdk_CommandBufferGetControlMemoryUsed(const CommandBuffer* b) {
    return b->control_position - b->control_start;
}
size_t nvn_sdk_CommandBufferGetControlMemoryFree(const CommandBuffer* b) {
    return b->control_limit - b->control_position + JUMP_ROOM;
}

void nvn_sdk_CommandBufferBeginRecording(CommandBuffer* b) {
    b->recording = 1;
    ensure_control(b, 16);
    b->list_start = b->control_position;
    put64(b->list_start, ENTRY_LIST_MARK);
    put64(b->list_start + 8, LIST_MARK);
    b->control_position += 16;
}

u64 nvn_sdk_CommandBufferEndRecording(CommandBuffer* b) {
    if (!b->recording) return 0;
    ensure_control(b, 8);
    put64(b->control_position, ENTRY_END);
    b->control_position += 8;
    b->recording = 0;
    return b->list_start + 16;
}

/* Every function of this part, by its name without "nvn". */
#define NVN_SDK_CMDBUF_PROCS(X) \
    X(CommandBufferAddCommandMemory) \
    X(CommandBufferAddControlMemory) \
    X(CommandBufferBeginRecording) \
    X(CommandBufferEndRecording) \
    X(CommandBufferFinalize) \
    X(CommandBufferGetControlMemoryFree) \
    X(CommandBufferGetControlMemorySize) \
    X(CommandBufferGetControlMemoryUsed) \
    X(CommandBufferGetMemoryCallback) \
    X(CommandBufferGetMemoryCallbackData) \
    X(CommandBufferInitialize) \
    X(CommandBufferSetMemoryCallback) \
    X(CommandBufferSetMemoryCallbackData)

PFNNVNGENERICFUNCPTRPROC nvn_sdk_cmdbuf_proc(const char* name) {
#define NVN_SDK_ANSWER(short_name) \
    if (strcmp(name, "nvn" #short_name) == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_##short_name;
    NVN_SDK_CMDBUF_PROCS(NVN_SDK_ANSWER)
#undef NVN_SDK_ANSWER
    return NULL;
}
