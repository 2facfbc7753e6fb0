/* Opus decoding as a game drives it: "hwopus" answers the work-buffer size
 * of a 48000 Hz stereo decoder, the title lends that much memory and opens
 * a decoder over it, then decodes the embedded packets of a 2-second 1 kHz
 * sine (made at build time by sox and opusenc) one by one with
 * DecodeInterleaved and writes the PCM, pre-skip included, to "pcm.raw"
 * in its save. */
#include "ipc.h"
#include "title.h"

#define CHANNELS 2
#define MAX_FRAMES 5760
/* Room for 101 * 960 + 5760 = 102720 frames. 5760 frames are 120 ms at 48 kHz, the longest an Opus
   packet can last, so g_out holds any one packet's output. */
#define MAX_PCM_FRAMES (101 * 960 + MAX_FRAMES)

extern const unsigned int kOpusPacketsSize;
extern const unsigned int kOpusPreSkip;
extern const unsigned int kOpusChannels;
extern const uint8_t kOpusPackets[];

enum { OPEN = 0, GET_WORK_BUFFER_SIZE = 1 };
enum { DECODE_INTERLEAVED = 8 };

/* Page-aligned and a whole number of pages (0x20000 is 32 of 4096 bytes), as memory lent through a
   transfer memory handle must be. */
static uint8_t g_work[0x20000] __attribute__((aligned(4096)));
static int16_t g_out[MAX_FRAMES * CHANNELS];
static int16_t g_pcm[MAX_PCM_FRAMES * CHANNELS];
static uint32_t g_failures;
static uint32_t g_fsp, g_save;

/* Counts a failed request in g_failures and still hands the reply back, so a caller that depends
   on the reply has to check it itself. */
static IpcReply call(uint32_t session, IpcRequest request) {
  uint32_t status = 0;
  const IpcReply reply = ipc_call(session, &request, &status);
  if (status != 0 || reply.result != 0) {
    title_log("request %u: status 0x%x result 0x%x", request.command, status, reply.result);
    ++g_failures;
  }
  return reply;
}

/* ---- The save: "pcm.raw" ---- */

static IpcReply path_call(uint32_t command, const char* path, const void* data, uint32_t size) {
  IpcRequest request = {.type = 4, .command = command, .data = data, .size = size, .num_a = 1};
  /* The length covers the terminating zero: "/pcm.raw" goes out as 9 bytes. */
  request.a[0] = (IpcBuf){(uint64_t)path, strlen(path) + 1};
  return call(g_save, request);
}

static void save_pcm(const void* bytes, uint64_t size) {
  /* Sent as raw bytes, so order and padding matter: an 8-byte space field, then a 0x40-byte
     attribute, 0x48 in all. Members not named in the initialiser are zero. */
  struct {
    uint8_t space, pad0[7];
    uint64_t program_id, user[2], system_save_id;
    uint8_t type, rank;
    uint16_t index;
    uint8_t pad1[0x1C];
  } attribute = {.space = 1, .program_id = 0x0100000000001000ull, .user = {1, 0x4F56495455530001ull}, .type = 1};
  g_fsp = (uint32_t)svc_connect_to_named_port("fsp-srv").x1;
  IpcReply reply = call(g_fsp, (IpcRequest){.type = 4, .command = 51, .data = &attribute, .size = sizeof attribute});
  g_save = reply.move[0];
  static const char kPath[] = "/pcm.raw";
  struct { uint32_t option, pad; uint64_t size; } create = {0, 0, 0};
  path_call(0, kPath, &create, sizeof create);
  const uint32_t mode = 2;
  const uint32_t file = path_call(8, kPath, &mode, sizeof mode).move[0];
  struct { uint32_t option, pad; uint64_t offset, size; } args = {0, 0, 0, size};
  IpcRequest write = {.type = 4, .command = 1, .data = &args, .size = sizeof args, .num_a = 1};
  write.a[0] = (IpcBuf){(uint64_t)bytes, size};
  call(file, write);
  svc_close_handle(file);
  /* Commit. */
  call(g_save, (IpcRequest){.type = 4, .command = 10});
}

int main(void) {
  const uint32_t manager = (uint32_t)svc_connect_to_named_port("hwopus").x1;
  const struct { uint32_t sample_rate, channel_count; } parameters = {48000, CHANNELS};
  IpcReply reply = call(manager, (IpcRequest){.type = 4, .command = GET_WORK_BUFFER_SIZE, .data = &parameters,
                                              .size = sizeof parameters});
  const uint32_t work_size = ipc_u32(&reply, 0);
  title_log("work buffer 0x%x bytes", work_size);
  /* A size of zero, or one larger than g_work, ends the run before any memory is lent. */
  if (work_size == 0 || work_size > sizeof g_work) return 1;

  /* The whole array is lent, not just work_size bytes, which need not be a multiple of the page
     size; the open request carries the smaller number. */
  const uint32_t memory = (uint32_t)svc_create_transfer_memory(g_work, sizeof g_work, 0).x1;
  const struct { uint32_t sample_rate, channel_count, work_size; } open_args = {48000, CHANNELS, work_size};
  IpcRequest open = {.type = 4, .command = OPEN, .data = &open_args, .size = sizeof open_args, .num_copy = 1};
  open.copy[0] = memory;
  reply = call(manager, open);
  if (reply.num_move != 1) {
    title_log("no decoder");
    return 1;
  }
  const uint32_t decoder = reply.move[0];

  uint32_t at = 0, packets = 0, frames = 0;
  while (at < kOpusPacketsSize) {
    /* Zero keeps the decoder's state from one packet to the next, which Opus prediction relies on. */
    const uint8_t reset = 0;
    IpcRequest decode = {.type = 4, .command = DECODE_INTERLEAVED, .data = &reset, .size = 1, .num_a = 1, .num_b = 1};
    /* The input spans all bytes still left, and the reply's consumed count tells where the next
       packet starts. */
    decode.a[0] = (IpcBuf){(uint64_t)(kOpusPackets + at), kOpusPacketsSize - at};
    decode.b[0] = (IpcBuf){(uint64_t)g_out, sizeof g_out};
    reply = call(decoder, decode);
    const uint32_t consumed = ipc_u32(&reply, 0), samples = ipc_u32(&reply, 4);
    /* A zero consumed count would repeat the same packet forever, and the frame bound keeps the
       copy below inside g_pcm. */
    if (reply.result != 0 || consumed == 0 || frames + samples > MAX_PCM_FRAMES) break;
    /* Frames count samples per channel: after one 960-frame packet the next lands at g_pcm[1920],
       and 960 frames copy 3840 bytes. */
    memcpy(g_pcm + frames * CHANNELS, g_out, samples * CHANNELS * sizeof(int16_t));
    frames += samples;
    at += consumed;
    ++packets;
  }
  title_log("decoded %u packets, %u frames, pre-skip %u", packets, frames, kOpusPreSkip);
  svc_close_handle(decoder);
  save_pcm(g_pcm, (uint64_t)frames * CHANNELS * sizeof(int16_t));
  title_log("failures %u", g_failures);
  return 0;
}
