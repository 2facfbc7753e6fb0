/* The sample title: what a game does at its simplest. It clears a
 * 256 x 256 RGBA8 texture of an NVN window to one colour and presents it
 * (frame 1), then plays one second of a 1 kHz sine on an audio-out session
 * ("DeviceOut", 48000 Hz, stereo, peak 16384) while it presents a frame for
 * each buffer that comes back, and exits with 0. Any failure logs what
 * failed and exits with the step's number. */
#define NVN_KIT_LOADER
#include "ipc.h"
#include "nvn.h"
#include "title.h"

/* Runs a title's graphics and audio once from start to end, each step returning 0 on failure so
   that main can exit with that step's number. make_graphics builds the NVN objects and records one
   clear per window texture; present_frame replays the clear that fits the texture acquired.
   open_audio_out gets a session handle, and play_tone keeps its buffers in flight, presenting
   frames as they return. The objects live in static storage shared by these functions, so
   make_graphics must succeed before a frame is presented. */
#define FORMAT_RGBA8 37
#define SIZE 256
/* The pool's layout: a texture takes 256 * 256 * 4 = 0x40000 bytes, so the second starts at
   0x40000 and ends at 0x80000. The 0x10000 bytes of command memory follow and end at POOL_SIZE; a
   larger SIZE needs all of these moved. */
#define TEXTURE_OFFSET 0x0
#define OTHER_OFFSET 0x40000
#define COMMAND_OFFSET 0x80000
#define POOL_SIZE 0x90000

/* 40 ms at 48000 Hz, and exactly 40 periods of the 48-sample sine, so one buffer runs into the
   next without a jump. */
#define FRAMES 1920
#define CHANNELS 2
#define BUFFERS 4
/* Two bytes per sample: 1920 * 2 * 2 = 7680. */
#define BUFFER_BYTES (FRAMES * CHANNELS * 2)
#define TOTAL_FRAMES 48000 /* one second */

/* Numbers count per interface: OPEN goes to the audio manager, those below to the session it
   opens, so OPEN and START can both be 1. */
enum { LIST = 0, OPEN = 1 };
enum { START = 1, STOP = 2, APPEND = 3, REGISTER_EVENT = 4, GET_RELEASED = 5 };

/* The colour the frame shows, as the run script checks it: RGBA8 32, 96, 160, 255. */
static const float k_clear[4] = {32.0f / 255, 96.0f / 255, 160.0f / 255, 1.0f};

static char g_storage[POOL_SIZE] __attribute__((aligned(4096)));
static char g_control[4096] __attribute__((aligned(8)));
static NVNdeviceBuilder g_device_builder;
static NVNdevice g_device;
static NVNmemoryPoolBuilder g_pool_builder;
static NVNmemoryPool g_pool;
static NVNtextureBuilder g_builder;
static NVNtexture g_textures[2];
static NVNwindowBuilder g_window_builder;
static NVNwindow g_window;
static NVNsync g_sync;
static NVNcommandBuffer g_cmd;
static NVNqueueBuilder g_queue_builder;
static NVNqueue g_queue;
/* Entry i clears g_textures[i], so the index the window hands out picks both. */
static NVNcommandHandle g_clears[2];
static int16_t g_samples[BUFFERS][FRAMES * CHANNELS] __attribute__((aligned(4096)));

/* One period of the sine, 48 samples at 48 kHz. */
static const int16_t k_sine[48] = {
    0, 2139, 4240, 6270, 8192, 9974, 11585, 12998, 14189, 15137, 15826, 16244, 16384, 16244, 15826, 15137,
    14189, 12998, 11585, 9974, 8192, 6270, 4240, 2139, 0, -2139, -4240, -6270, -8192, -9974, -11585, -12998,
    -14189, -15137, -15826, -16244, -16384, -16244, -15826, -15137, -14189, -12998, -11585, -9974, -8192, -6270,
    -4240, -2139};

static int make_graphics(void) {
    p_nvnDeviceBuilderSetDefaults(&g_device_builder);
    if (!p_nvnDeviceInitialize(&g_device, &g_device_builder)) return 0;
    p_nvnMemoryPoolBuilderSetDevice(&g_pool_builder, &g_device);
    p_nvnMemoryPoolBuilderSetDefaults(&g_pool_builder);
    p_nvnMemoryPoolBuilderSetStorage(&g_pool_builder, g_storage, sizeof g_storage);
    if (!p_nvnMemoryPoolInitialize(&g_pool, &g_pool_builder)) return 0;
    p_nvnTextureBuilderSetDevice(&g_builder, &g_device);
    p_nvnTextureBuilderSetDefaults(&g_builder);
    p_nvnTextureBuilderSetSize2D(&g_builder, SIZE, SIZE);
    p_nvnTextureBuilderSetFormat(&g_builder, FORMAT_RGBA8);
    const uint64_t offsets[2] = {TEXTURE_OFFSET, OTHER_OFFSET};
    for (int i = 0; i < 2; ++i) {
        /* One builder serves both textures; only the offset into the pool changes. */
        p_nvnTextureBuilderSetStorage(&g_builder, &g_pool, offsets[i]);
        if (!p_nvnTextureInitialize(&g_textures[i], &g_builder)) return 0;
    }
    if (!p_nvnCommandBufferInitialize(&g_cmd, &g_device)) return 0;
    p_nvnCommandBufferAddCommandMemory(&g_cmd, &g_pool, COMMAND_OFFSET, 0x10000);
    p_nvnCommandBufferAddControlMemory(&g_cmd, g_control, sizeof g_control);
    const NVNcopyRegion whole = {0, 0, 0, SIZE, SIZE, 1};
    for (int i = 0; i < 2; ++i) {
        p_nvnCommandBufferBeginRecording(&g_cmd);
        p_nvnCommandBufferClearTexture(&g_cmd, &g_textures[i], NULL, &whole, k_clear, 0xf);
        /* Recorded once here and submitted again for each frame that uses this texture. */
        g_clears[i] = p_nvnCommandBufferEndRecording(&g_cmd);
    }
    p_nvnQueueBuilderSetDevice(&g_queue_builder, &g_device);
    p_nvnQueueBuilderSetDefaults(&g_queue_builder);
    if (!p_nvnQueueInitialize(&g_queue, &g_queue_builder)) return 0;
    /* Same order as g_textures, so the acquired index also fits g_clears. */
    NVNtexture* textures[2] = {&g_textures[0], &g_textures[1]};
    if (!p_nvnSyncInitialize(&g_sync, &g_device)) return 0;
    p_nvnWindowBuilderSetDevice(&g_window_builder, &g_device);
    p_nvnWindowBuilderSetDefaults(&g_window_builder);
    p_nvnWindowBuilderSetTextures(&g_window_builder, 2, textures);
    return p_nvnWindowInitialize(&g_window, &g_window_builder);
}

/* Clears the next texture of the window and presents it. */
static int present_frame(void) {
    int index = -1;
    /* The index starts at -1, so an acquire that leaves it unset is refused before it can index
       g_clears. */
    if (p_nvnWindowAcquireTexture(&g_window, &g_sync, &index) != 0 || index < 0 || index > 1) return 0;
    /* The clear is queued ahead of the present, so the texture is filled before it is shown. */
    p_nvnQueueSubmitCommands(&g_queue, 1, &g_clears[index]);
    p_nvnQueuePresentTexture(&g_queue, &g_window, index);
    return 1;
}

static int call(uint32_t session, IpcRequest* request, IpcReply* reply) {
    uint32_t status = 0;
    *reply = ipc_call(session, request, &status);
    /* Two layers can fail: status tells whether the call itself went through, result what the
       service answered. Both must be 0. */
    if (status != 0 || reply->result != 0) {
        title_log("sample: request %u: status 0x%x result 0x%x", request->command, status, reply->result);
        return 0;
    }
    return 1;
}

static int simple(uint32_t session, uint32_t command, IpcReply* reply) {
    IpcRequest request = {.type = 4, .command = command};
    return call(session, &request, reply);
}

/* AppendAudioOutBuffer with the 40-byte buffer record in input buffer 0. */
static int append(uint32_t out, uint64_t tag) {
    static uint64_t record[5];
    record[0] = 0;
    /* Tags count from 1, buffers from 0: tag 6 takes buffer (6 - 1) % 4 = 1, which tag 2 used
       before. The samples are not rewritten after play_tone fills them, so a reused buffer needs
       no refill. */
    record[1] = (uint64_t)g_samples[(tag - 1) % BUFFERS];
    record[2] = BUFFER_BYTES;
    record[3] = BUFFER_BYTES;
    record[4] = 0;
    IpcRequest request = {.type = 4, .command = APPEND, .data = &tag, .size = sizeof tag, .num_a = 1};
    request.a[0] = (IpcBuf){(uint64_t)record, sizeof record};
    IpcReply reply;
    return call(out, &request, &reply);
}

static uint32_t open_audio_out(void) {
    const uint32_t manager = (uint32_t)svc_connect_to_named_port("audout:u").x1;
    static const char device[] = "DeviceOut";
    static char opened[256];
    const struct {
        uint32_t sample_rate;
        uint16_t channels, reserved;
        uint64_t applet_resource_user_id;
    } parameters = {48000, CHANNELS, 0, 0};
    IpcRequest open = {.type = 4, .command = OPEN, .data = &parameters, .size = sizeof parameters, .num_a = 1,
                       .num_b = 1};
    open.a[0] = (IpcBuf){(uint64_t)device, sizeof device};
    open.b[0] = (IpcBuf){(uint64_t)opened, sizeof opened};
    IpcReply reply;
    /* 0 stands for no session, also when the reply does not carry exactly one moved handle. */
    if (!call(manager, &open, &reply) || reply.num_move != 1) return 0;
    return reply.move[0];
}

/* Plays the second of sine, four buffers queued at a time, and presents a
 * frame for each buffer that comes back. */
static int play_tone(uint32_t out) {
    for (uint32_t b = 0; b < BUFFERS; ++b) {
        /* Dividing by CHANNELS gives left and right the same value: i = 2 and i = 3 both take
           k_sine[1]. */
        for (uint32_t i = 0; i < FRAMES * CHANNELS; ++i) g_samples[b][i] = k_sine[(i / CHANNELS) % 48];
    }
    IpcReply reply;
    if (!simple(out, REGISTER_EVENT, &reply)) return 0;
    const uint32_t event = reply.copy[0];
    uint64_t appended = 0, returned = 0;
    /* All four buffers are queued before START, so playback has data from its first moment. */
    for (; appended < BUFFERS; ++appended) {
        if (!append(out, appended + 1)) return 0;
    }
    svc_reset_signal(event);
    if (!simple(out, START, &reply)) return 0;
    /* Ends when each appended buffer has come back, so the tail is played out before STOP. */
    while (returned < appended) {
        /* Waits at most 1 s, though a buffer lasts only 40 ms, so a timeout means that playback
           has stalled. */
        if (svc_wait_synchronization(&event, 1, 1000000000ll).x0 != 0) {
            title_log("sample: no audio buffer came back within a second");
            return 0;
        }
        /* Reset before asking for the released buffers: one that comes back after the request
           signals again. Resetting afterwards could wipe out that signal. */
        svc_reset_signal(event);
        uint64_t tags[BUFFERS] = {0};
        IpcRequest request = {.type = 4, .command = GET_RELEASED, .num_b = 1};
        request.b[0] = (IpcBuf){(uint64_t)tags, sizeof tags};
        if (!call(out, &request, &reply)) return 0;
        /* Read once: the reply lies in the message region, which each
         * append below overwrites with its own reply. */
        const uint32_t released = ipc_u32(&reply, 0);
        for (uint32_t i = 0; i < released; ++i) {
            ++returned;
            /* Tops up until 48000 frames are queued: at 24 buffers 46080 is still below, so tag 25
               goes out; at 25 it stops. The increment sits behind the &&, so appended grows only
               when a buffer is sent. */
            if (appended * FRAMES < TOTAL_FRAMES && !append(out, ++appended)) return 0;
        }
        /* One frame per wake, so buffers released together share it. */
        if (!present_frame()) return 0;
    }
    simple(out, STOP, &reply);
    svc_close_handle(out);
    return 1;
}

int main(void) {
    /* Comes first, because the p_nvn calls go through the pointers it loads. */
    const int missing = nvn_load_procs();
    if (missing != 0) {
        title_log("sample: %d NVN entry points missing", missing);
        return 1;
    }
    if (!make_graphics()) {
        title_log("sample: the NVN device, texture, queue or window could not be made");
        return 2;
    }
    if (!present_frame()) return 3;
    p_nvnQueueFinish(&g_queue);
    const uint32_t out = open_audio_out();
    if (out == 0) {
        title_log("sample: no audio-out session");
        return 4;
    }
    if (!play_tone(out)) return 5;
    /* The GPU must be done with the textures, commands and pool before they are finalized. */
    p_nvnQueueFinish(&g_queue);
    title_log("sample: one frame cleared and one second of a 1 kHz tone played");
    /* Finalized in the reverse of the order in make_graphics, so each object goes before those it
       was built from, the device last. */
    p_nvnWindowFinalize(&g_window);
    p_nvnSyncFinalize(&g_sync);
    p_nvnQueueFinalize(&g_queue);
    p_nvnCommandBufferFinalize(&g_cmd);
    for (int i = 0; i < 2; ++i) p_nvnTextureFinalize(&g_textures[i]);
    p_nvnMemoryPoolFinalize(&g_pool);
    p_nvnDeviceFinalize(&g_device);
    return 0;
}
