/* The system services from a lifted title, each opened through "sm:":
 * logs what the game learns at start-up (the user's name, the language,
 * the docked mode, the firmware, the local time with the Unix time it came
 * from) and ends through the applet's Exit. */
#include "services.h"

static uint32_t g_sm;

static uint64_t u64_at(const IpcReply* reply, uint32_t offset) {
  uint64_t value;
  memcpy(&value, reply->payload + offset, 8);
  return value;
}

static void user(void) {
  uint32_t acc = title_get_service(g_sm, "acc:u0");
  uint64_t id[2] = {0, 0};
  IpcReply count = title_call(acc, 0, 0, 0);
  IpcReply last = title_call(acc, 4, 0, 0);
  memcpy(id, last.payload, 16); /* read before the next request */
  title_log("users %u, id %016llx%016llx", ipc_u32(&count, 0), (unsigned long long)id[1],
            (unsigned long long)id[0]);
  uint32_t profile = title_open(acc, 5, id, sizeof id);
  IpcReply base = title_call(profile, 1, 0, 0);
  title_log("user %s", (const char*)base.payload + 24);
}

static void applet(void) {
  uint32_t proxy = title_open(title_get_service(g_sm, "appletOE"), 0, 0, 0);
  uint32_t getter = title_open(proxy, 0, 0, 0);
  IpcReply message = title_call(getter, 1, 0, 0);
  title_log("message %u", ipc_u32(&message, 0));
  IpcReply mode = title_call(getter, 5, 0, 0);
  uint32_t docked = mode.payload[0];
  IpcReply resolution = title_call(getter, 60, 0, 0);
  title_log("docked %u, %ux%u", docked, ipc_u32(&resolution, 0), ipc_u32(&resolution, 4));
  uint32_t functions = title_open(proxy, 20, 0, 0);
  IpcReply language = title_call(functions, 21, 0, 0);
  char code[9] = {0};
  memcpy(code, language.payload, 8);
  title_log("language %s", code);
  IpcReply apm = title_call(title_open(title_get_service(g_sm, "apm"), 0, 0, 0), 1, 0, 0);
  title_log("performance configuration 0x%x", ipc_u32(&apm, 0));
}

static uint8_t g_firmware[0x100];

static void firmware(void) {
  IpcRequest request = {.type = 4, .command = 3, .num_b = 1};
  request.b[0] = (IpcBuf){(uint64_t)g_firmware, sizeof g_firmware};
  uint32_t status = 0;
  ipc_call(title_get_service(g_sm, "set:sys"), &request, &status);
  title_log("firmware %u.%u.%u %s", g_firmware[0], g_firmware[1], g_firmware[2], (const char*)g_firmware + 0x68);
}

static void local_time(void) {
  uint32_t time = title_get_service(g_sm, "time:u");
  IpcReply now = title_call(title_open(time, 0, 0, 0), 0, 0, 0);
  int64_t t = (int64_t)u64_at(&now, 0);
  IpcReply record = title_call(title_open(time, 3, 0, 0), 101, &t, sizeof t);
  const uint8_t* r = record.payload;
  int16_t year;
  int32_t offset;
  memcpy(&year, r, 2);
  memcpy(&offset, r + 28, 4);
  title_log("time %lld is %04d-%02u-%02u %02u:%02u:%02u %s %d", (long long)t, year, r[2], r[3], r[4], r[5], r[6],
            (const char*)r + 16, offset);
}

/* The clock shared memory: its offset plus the steady seconds of the
 * counter register is the wall clock. */
static void clock_memory(void) {
  IpcReply reply = title_call(title_get_service(g_sm, "time:s"), 20, 0, 0);
  if (reply.num_copy != 1) {
    title_log("clock memory: no handle");
    return;
  }
  uint32_t memory = reply.copy[0];
  const uint8_t* view = (const uint8_t*)0x60000000;
  uint32_t status = svc_map_shared_memory(memory, (void*)view, 0x1000, 1);
  int64_t offset;
  memcpy(&offset, view + 0x40, 8);
  uint64_t ticks;
  __asm__ volatile("mrs %0, cntpct_el0" : "=r"(ticks));
  title_log("clock memory 0x%x %.14s wall %lld", status, (const char*)view + 0x50,
            (long long)(offset + (int64_t)(ticks / 19200000)));
}

int main(void) {
  SvcResult port = svc_connect_to_named_port("sm:");
  g_sm = (uint32_t)port.x1;
  title_call(g_sm, 0, 0, 0); /* RegisterClient */
  user();
  applet();
  firmware();
  local_time();
  clock_memory();
  title_get_service(g_sm, "nosuch");
  title_log("exiting");
  uint32_t proxy = title_open(title_get_service(g_sm, "appletOE"), 0, 0, 0);
  title_call(title_open(proxy, 1, 0, 0), 0, 0, 0); /* Exit: does not return */
  title_log("still running after Exit");
  return 3;
}
