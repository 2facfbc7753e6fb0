/* The pad as a game reads it: "hid" hands out the HID block, the title
 * maps it and reads the newest handheld entry after each frame that the
 * test service "hid:t" presents. Cases (the service's command 1 answers
 * HID_TITLE_CASE):
 *  0 frames  40 frames; logs each frame on which A is down
 *  1 wait    a frame every 10 ms until A is down (at most 3000 frames) */
#include "services.h"

#define BLOCK_SIZE 0x40000u
#define HANDHELD_STYLE 0x31A00u
#define HANDHELD_RING 0x31D78u
#define ENTRY_SIZE 48u
#define BUTTON_A 1u

static uint8_t* const g_block = (uint8_t*)0x60000000;

static IpcReply call(uint32_t session, uint32_t command) {
  IpcReply reply = title_call(session, command, 0, 0);
  if (reply.result != 0) title_log("request %u: result 0x%x", command, reply.result);
  return reply;
}

static uint64_t u64_at(uint64_t offset) {
  uint64_t value;
  memcpy(&value, (const void*)(g_block + offset), sizeof value);
  return value;
}

static uint32_t map_block(void) {
  const uint32_t hid = (uint32_t)svc_connect_to_named_port("hid").x1;
  IpcReply reply = call(hid, 0); /* CreateAppletResource */
  const uint32_t resource = reply.move[0];
  reply = call(resource, 0); /* GetSharedMemoryHandle */
  const uint32_t shared = reply.copy[0];
  const uint32_t mapped = svc_map_shared_memory(shared, g_block, BLOCK_SIZE, 1);
  title_log("hid map 0x%x style %u", mapped, *(volatile uint32_t*)(g_block + HANDHELD_STYLE));
  return shared;
}

/* The newest handheld entry's buttons; its sampling number to *sampling. */
static uint64_t newest_buttons(uint64_t* sampling) {
  const uint64_t index = u64_at(HANDHELD_RING + 0x10);
  const uint64_t entry = HANDHELD_RING + 0x20 + index * ENTRY_SIZE;
  *sampling = u64_at(entry);
  return u64_at(entry + 0x10);
}

static uint64_t present(uint32_t frames) {
  IpcReply reply = call(frames, 0);
  uint64_t frame;
  memcpy(&frame, reply.payload, sizeof frame);
  return frame;
}

int main(void) {
  const uint32_t frames = (uint32_t)svc_connect_to_named_port("hid:t").x1;
  const uint32_t which = title_case(frames, 1);
  const uint32_t shared = map_block();
  uint64_t sampling = 0;
  if (which == 0) {
    char line[512] = "A down on frames";
    size_t used = strlen(line);
    for (uint32_t i = 0; i < 40; ++i) {
      const uint64_t frame = present(frames);
      if ((newest_buttons(&sampling) & BUTTON_A) != 0 && used + 24 < sizeof line) {
        used += (size_t)snprintf(line + used, sizeof line - used, " %llu", (unsigned long long)frame);
      }
    }
    title_log("%s", line);
  } else {
    for (uint32_t i = 0; i < 3000; ++i) {
      const uint64_t frame = present(frames);
      if ((newest_buttons(&sampling) & BUTTON_A) != 0) {
        title_log("A seen on frame %llu", (unsigned long long)frame);
        break;
      }
      svc_sleep_thread(10000000);
    }
  }
  title_log("last sampling number %llu", (unsigned long long)sampling);
  title_log("hid unmap 0x%x", svc_unmap_shared_memory(shared, g_block, BLOCK_SIZE));
  return 0;
}
