/* The call tap over presented frames: the display title's frame loop
 * (display.c, built with FRAMES=60) runs this at the start of each frame,
 * while `frame` frames have been presented. Every frame asks two device
 * integers and submits one command list of one segment; frame 3 records
 * five barriers and frame 7 one. After the last frame's calls the title
 * waits 11 s, so that the tap writes its files once. */
#include <stdint.h>
#include <string.h>

#include "nvn.h"
#include "svc.h"
#include "title.h"

typedef void (*DeviceGetInteger)(const NVNdevice*, int, int*);
typedef void (*Barrier)(NVNcommandBuffer*, int);
typedef void (*SubmitCommands)(NVNqueue*, int, const NVNcommandHandle*);

static DeviceGetInteger g_get_integer;
static Barrier g_barrier;
static SubmitCommands g_submit;
static NVNdevice g_device;
static NVNcommandBuffer g_cmd;
static NVNqueue g_queue;
static uint32_t g_words[4] __attribute__((aligned(16)));
static uint8_t g_list[48] __attribute__((aligned(16)));

static void load(void) {
    PFNNVNBOOTSTRAPLOADERPROC volatile loader = nvnBootstrapLoader;
    const PFNNVNDEVICEGETPROCADDRESSPROC get_proc =
        (PFNNVNDEVICEGETPROCADDRESSPROC)loader("nvnDeviceGetProcAddress");
    g_get_integer = (DeviceGetInteger)get_proc(NULL, "nvnDeviceGetInteger");
    g_barrier = (Barrier)get_proc(NULL, "nvnCommandBufferBarrier");
    g_submit = (SubmitCommands)get_proc(NULL, "nvnQueueSubmitCommands");
}

void nvn_tap_frame(uint32_t frame) {
    if (frame == 0) load();
    int value = 0;
    g_get_integer(&g_device, 1, &value);
    g_get_integer(&g_device, 2, &value);
    const int barriers = frame == 3 ? 5 : frame == 7 ? 1 : 0;
    for (int i = 0; i < barriers; ++i) g_barrier(&g_cmd, 1);
    /* One segment of one word, the frame number; then the end. */
    g_words[0] = frame;
    const uint64_t words = (uint64_t)(uintptr_t)g_words;
    const uint32_t one = 1;
    memset(g_list, 0, sizeof g_list);
    g_list[0] = 3;
    memcpy(g_list + 4, &one, 4);
    memcpy(g_list + 16, &words, 8);
    memcpy(g_list + 24, &one, 4);
    g_list[32] = 2;
    const NVNcommandHandle handle = (uint64_t)(uintptr_t)g_list;
    g_submit(&g_queue, 1, &handle);
    if (frame == 59) {
        title_log("nvn_tap_frames: calls made");
        svc_sleep_thread(11500000000ll);
    }
}
