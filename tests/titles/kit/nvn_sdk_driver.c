/* The stand-in SDK's driver functions: what the NVN diagnostics call or
 * shadow of the game's own driver (device start, program
 * stages, queue submission), answered through nvnDeviceGetProcAddress on
 * the run in which the title's own driver code runs (RT_NVN_TAP). They
 * keep a count per function and otherwise do nothing: the diagnostics read
 * their arguments and the title's memory, not their work. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "nvn.h"

void nvn_sdk_get_integer(const NVNdevice* device, int key, int* value);

/* Calls per function (distinct stores, so that no two functions fold). */
static volatile uint32_t g_driver_calls[8];

static NVNboolean driver_device_initialize(NVNdevice* device, const NVNdeviceBuilder* builder) {
    (void)device;
    (void)builder;
    ++g_driver_calls[1];
    return 1;
}

static NVNboolean driver_program_set_shaders(NVNprogram* program, int count, const NVNshaderData* stages) {
    (void)program;
    (void)stages;
    g_driver_calls[2] += (uint32_t)count;
    return 1;
}

static void driver_queue_submit_commands(NVNqueue* queue, int count, const NVNcommandHandle* handles) {
    (void)queue;
    (void)handles;
    g_driver_calls[3] += (uint32_t)count;
}

static void driver_command_buffer_barrier(NVNcommandBuffer* cmd, int bits) {
    (void)cmd;
    g_driver_calls[4] ^= (uint32_t)bits;
}

/* The answers of nvnDeviceGetProcAddress beyond the layer's own SDK calls;
 * "nvnTapBadEntry" answers an address inside a function, which no game
 * driver answers (the tap stops on it). */
PFNNVNGENERICFUNCPTRPROC nvn_sdk_driver_proc(const char* name) {
    if (strcmp(name, "nvnDeviceInitialize") == 0) return (PFNNVNGENERICFUNCPTRPROC)driver_device_initialize;
    if (strcmp(name, "nvnProgramSetShaders") == 0) return (PFNNVNGENERICFUNCPTRPROC)driver_program_set_shaders;
    if (strcmp(name, "nvnQueueSubmitCommands") == 0) return (PFNNVNGENERICFUNCPTRPROC)driver_queue_submit_commands;
    if (strcmp(name, "nvnCommandBufferBarrier") == 0) return (PFNNVNGENERICFUNCPTRPROC)driver_command_buffer_barrier;
    if (strcmp(name, "nvnTapBadEntry") == 0) return (PFNNVNGENERICFUNCPTRPROC)((uintptr_t)nvn_sdk_get_integer + 4);
    return NULL;
}
