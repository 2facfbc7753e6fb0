/* A fixed pattern of NVN calls into the title's own stand-in SDK, as a game
 * makes them on the run in which its own driver code runs: the functions
 * come from nvnBootstrapLoader and nvnDeviceGetProcAddress, the device is
 * initialised, integers are asked, 300 barriers with distinct bits are
 * recorded, a program gets eight stages and a queue five command lists in
 * the driver's control-memory layout (segments, sized chunks, a jump, a
 * direct list, a chunk kind the capture cannot size, a jump to itself and
 * a segment of 0xFFFFFFFF words). Then the title
 * waits 11 s, so that the call tap writes its files once. With
 * NVN_TAP_BAD_ENTRY it also asks for a name the SDK answers with an
 * address inside a function. */
#include <stdint.h>
#include <string.h>

#include "nvn.h"
#include "svc.h"
#include "title.h"

typedef void (*BuilderSetDefaults)(NVNdeviceBuilder*);
typedef NVNboolean (*DeviceInitialize)(NVNdevice*, const NVNdeviceBuilder*);
typedef void (*DeviceGetInteger)(const NVNdevice*, int, int*);
typedef void (*Barrier)(NVNcommandBuffer*, int);
typedef NVNboolean (*SetShaders)(NVNprogram*, int, const NVNshaderData*);
typedef void (*SubmitCommands)(NVNqueue*, int, const NVNcommandHandle*);

static NVNdeviceBuilder g_builder;
static NVNdevice g_device;
static NVNcommandBuffer g_cmd;
static NVNprogram g_program;
static NVNqueue g_queue;

/* Eight control sections whose code size (the word at 1796) is 64 bytes. */
static uint8_t g_controls[8][2048] __attribute__((aligned(16)));
static NVNshaderData g_stages[8];

/* Command words and the driver's control memory of three lists. */
static uint32_t g_words[16] __attribute__((aligned(16)));
static uint8_t g_list_a[128] __attribute__((aligned(16)));
static uint8_t g_list_a_end[16] __attribute__((aligned(16)));
static uint8_t g_direct[48] __attribute__((aligned(16)));
static uint8_t g_list_c[32] __attribute__((aligned(16)));
static uint8_t g_cycle[16] __attribute__((aligned(16)));
static uint8_t g_huge[32] __attribute__((aligned(16)));
static NVNcommandHandle g_handles[5];

static void put64(uint8_t* at, uint64_t value) { memcpy(at, &value, 8); }
static void put32(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

/* A segment entry: first word, command words, word count. */
static void segment(uint8_t* at, uint64_t first, const uint32_t* words, uint32_t count) {
    put64(at, first);
    put64(at + 8, (uint64_t)(uintptr_t)words);
    put32(at + 16, count);
    put32(at + 20, 0);
}

static void build_lists(void) {
    for (uint32_t i = 0; i < 16; ++i) g_words[i] = 0x1000u + i;
    /* List A: a segment list of one entry (4 words), a 24-byte kind-12
     * chunk, a jump to an end chunk elsewhere. */
    g_list_a[0] = 3;
    put32(g_list_a + 4, 1);
    segment(g_list_a + 8, 0xA1, g_words, 4);
    memset(g_list_a + 32, 0x5C, 24);
    g_list_a[32] = 12;
    g_list_a[56] = 4;
    put64(g_list_a + 64, (uint64_t)(uintptr_t)g_list_a_end);
    g_list_a_end[0] = 2;
    /* List B, given directly: two segments (words 4-5, 6-8). */
    segment(g_direct, 0xB1, g_words + 4, 2);
    segment(g_direct + 24, 0xB2, g_words + 6, 3);
    /* List C: an 8-byte kind-22 chunk, then kind 16, which has no size. */
    memset(g_list_c, 0x16, 8);
    g_list_c[8] = 16;
    g_handles[0] = (uint64_t)(uintptr_t)g_list_a;
    g_handles[1] = ((uint64_t)(uintptr_t)g_direct & 0xFFFFFFFFFFFFull) | 1 | (2ull << 48);
    g_handles[2] = (uint64_t)(uintptr_t)g_list_c;
    /* List D jumps to itself; list E has a segment of 0xFFFFFFFF words. */
    g_cycle[0] = 4;
    put64(g_cycle + 8, (uint64_t)(uintptr_t)g_cycle);
    g_huge[0] = 3;
    put32(g_huge + 4, 1);
    segment(g_huge + 8, 0xE1, g_words, 0xFFFFFFFFu);
    g_handles[3] = (uint64_t)(uintptr_t)g_cycle;
    g_handles[4] = (uint64_t)(uintptr_t)g_huge;
}

static void build_stages(void) {
    for (uint32_t i = 0; i < 8; ++i) {
        memset(g_controls[i], (int)(0x40 + i), sizeof g_controls[i]);
        put32(g_controls[i] + 1796, 64);
        g_stages[i].data = 0x100000ull * (i + 1);
        g_stages[i].control = g_controls[i];
    }
}

int main(void) {
    PFNNVNBOOTSTRAPLOADERPROC volatile loader = nvnBootstrapLoader;
    const PFNNVNDEVICEGETPROCADDRESSPROC get_proc =
        (PFNNVNDEVICEGETPROCADDRESSPROC)loader("nvnDeviceGetProcAddress");
    if (get_proc == NULL) return 1;
    const BuilderSetDefaults set_defaults = (BuilderSetDefaults)get_proc(NULL, "nvnDeviceBuilderSetDefaults");
    const DeviceInitialize initialize = (DeviceInitialize)get_proc(NULL, "nvnDeviceInitialize");
    const DeviceGetInteger get_integer = (DeviceGetInteger)get_proc(NULL, "nvnDeviceGetInteger");
    const Barrier barrier = (Barrier)get_proc(NULL, "nvnCommandBufferBarrier");
    const SetShaders set_shaders = (SetShaders)get_proc(NULL, "nvnProgramSetShaders");
    const SubmitCommands submit = (SubmitCommands)get_proc(NULL, "nvnQueueSubmitCommands");
    if (!set_defaults || !initialize || !get_integer || !barrier || !set_shaders || !submit) return 2;
#ifdef NVN_TAP_BAD_ENTRY
    get_proc(NULL, "nvnTapBadEntry");
#endif
    set_defaults(&g_builder);
    if (!initialize(&g_device, &g_builder)) return 3;
    static const int keys[5] = {7, 7, 7, 9, 11};
    int value = 0;
    for (int i = 0; i < 5; ++i) get_integer(&g_device, keys[i], &value);
    for (int bits = 0; bits < 300; ++bits) barrier(&g_cmd, bits);
    build_stages();
    set_shaders(&g_program, 8, g_stages);
    build_lists();
    submit(&g_queue, 5, g_handles);
    title_log("nvn_tap: calls made (integer %d)", value);
    svc_sleep_thread(11500000000ll);
    title_log("nvn_tap: done");
    return 0;
}
