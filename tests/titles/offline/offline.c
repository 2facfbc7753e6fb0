/* The services a game touches at start-up without being online, each
 * opened through "sm:": it logs through "lm" (a plain line and one with
 * terminal escapes), tries to get online through "bsd:u", "bsd:s",
 * "nifm:u" and "ssl", asks "aoc:u" for add-on content, prepares "ldr:ro",
 * and finally asks it to map a module, which stops the run. */
#include "services.h"

/* Runs a fixed sequence of service calls and logs what comes back, so the log is the program's
   real output. The session in g_sm is the shared root: main fills it first, and the helpers then
   use it to get their services by name. Replies are mostly printed rather than checked, so an
   error result does not by itself end the sequence. The last request is expected not to return. */
static uint32_t g_sm;

/* A log packet: the 24-byte header with the severity, then chunks of a
 * key, a one-byte length and the data. */
static uint8_t g_packet[128];

/* Returns the offset just past the chunk, so calls can be chained. The text is copied without its
   NUL; its length must fit in one byte and the chunk must end within g_packet. */
static uint32_t put_chunk(uint32_t at, uint8_t key, const char* text) {
  uint32_t length = (uint32_t)strlen(text);
  g_packet[at] = key;
  g_packet[at + 1] = (uint8_t)length;
  memcpy(g_packet + at + 2, text, length);
  return at + 2 + length;
}

static void log_packet(uint32_t logger, const char* function, const char* text) {
  /* The buffer is reused, so clearing it keeps bytes of the previous packet out of the header. */
  memset(g_packet, 0, sizeof g_packet);
  g_packet[18] = 2;
  uint32_t size = 24;
  /* A null function leaves this chunk out. With "Main" and "hello\n" the size goes 24, 30, 38. */
  if (function != 0) size = put_chunk(size, 5, function);
  size = put_chunk(size, 2, text);
  IpcRequest request = {.type = 4, .command = 0, .num_a = 1};
  /* Sends only the bytes in use, not the whole 128-byte buffer. */
  request.a[0] = (IpcBuf){(uint64_t)g_packet, size};
  uint32_t status = 0;
  IpcReply reply = ipc_call(logger, &request, &status);
  if (status != 0 || reply.result != 0) title_log("lm: 0x%x 0x%x", status, reply.result);
}

static void logging(void) {
  uint32_t logger = title_open(title_get_service(g_sm, "lm"), 0, 0, 0);
  log_packet(logger, "Main", "hello\n");
  log_packet(logger, 0, "\x1b[2Jcleared?\n");
  title_log("ectx:aw session %s", title_get_service(g_sm, "ectx:aw") != 0 ? "open" : "missing");
}

static void sockets(const char* port) {
  uint32_t bsd = title_get_service(g_sm, port);
  const uint32_t socket_args[3] = {2, 1, 6};
  const uint32_t commands[3] = {2, 3, 14};
  for (int i = 0; i < 3; ++i) {
    IpcReply reply = title_call(bsd, commands[i], socket_args, sizeof socket_args);
    /* The first reply word is shown signed, so 0xffffffff prints as -1. */
    title_log("%s %u: 0x%x ret %d errno %u", port, commands[i], reply.result, (int32_t)ipc_u32(&reply, 0),
              ipc_u32(&reply, 4));
  }
  const uint32_t descriptor = 3;
  /* The descriptor is the constant 3, not a value taken from the replies above. */
  IpcReply closed = title_call(bsd, 26, &descriptor, sizeof descriptor);
  title_log("%s close: ret %d errno %u", port, (int32_t)ipc_u32(&closed, 0), ipc_u32(&closed, 4));
}

static void network_request(void) {
  uint32_t general = title_open(title_get_service(g_sm, "nifm:u"), 5, 0, 0);
  uint32_t request = title_open(general, 4, 0, 0);
  title_call(request, 4, 0, 0); /* Submit */
  IpcReply state = title_call(request, 0, 0, 0);
  uint32_t state_value = ipc_u32(&state, 0);
  IpcReply result = title_call(request, 1, 0, 0);
  title_log("nifm state %u result 0x%x", state_value, result.result);
  uint32_t events[4];
  for (int i = 0; i < 2; ++i) {
    IpcReply reply = title_call(request, 2, 0, 0);
    /* Each reply carries two handles: the first pass fills slots 0 and 1, the second slots 2 and
       3. */
    events[2 * i] = reply.copy[0];
    events[2 * i + 1] = reply.copy[1];
  }
  /* The limit is 20 ms in nanoseconds, so events that stay unsignalled cannot hang the run. */
  SvcResult waited = svc_wait_synchronization(events, 4, 20000000);
  title_log("nifm events wait: 0x%llx", (unsigned long long)waited.x0);
  uint32_t ssl = title_get_service(g_sm, "ssl");
  const uint32_t version = 0;
  title_log("ssl context %s", title_open(ssl, 0, &version, sizeof version) != 0 ? "made" : "missing");
}

static void add_on_content(void) {
  uint32_t aoc = title_get_service(g_sm, "aoc:u");
  const uint64_t pid = 0;
  IpcReply count = title_call(aoc, 2, &pid, sizeof pid);
  uint32_t counted = ipc_u32(&count, 0);
  IpcReply listed = title_call(aoc, 3, &pid, sizeof pid);
  uint32_t list_value = ipc_u32(&listed, 0);
  IpcReply base = title_call(aoc, 5, &pid, sizeof pid);
  uint64_t base_id;
  memcpy(&base_id, base.payload, 8);
  title_log("aoc count %u list %u base %016llx", counted, list_value, (unsigned long long)base_id);
  uint32_t events[2] = {title_call(aoc, 8, 0, 0).copy[0], title_call(aoc, 10, &pid, sizeof pid).copy[0]};
  SvcResult waited = svc_wait_synchronization(events, 2, 20000000);
  /* Compares handle values only. */
  title_log("aoc events %s, wait: 0x%llx", events[0] != events[1] ? "distinct" : "same",
            (unsigned long long)waited.x0);
}

int main(void) {
  g_sm = (uint32_t)svc_connect_to_named_port("sm:").x1;
  title_call(g_sm, 0, 0, 0); /* RegisterClient */
  logging();
  sockets("bsd:u");
  sockets("bsd:s");
  network_request();
  add_on_content();
  uint32_t ro = title_get_service(g_sm, "ldr:ro");
  /* Counts down from 4 to 1 and leaves out command 0, which has to come last. */
  for (uint32_t command = 4; command >= 1; --command) {
    IpcReply reply = title_call(ro, command, 0, 0);
    title_log("ldr:ro %u: 0x%x", command, reply.result);
  }
  title_log("mapping a module");
  title_call(ro, 0, 0, 0); /* stops the run */
  title_log("still running after the module was mapped");
  /* Reached only if the mapping call returns; the nonzero code sets that apart from a normal exit. */
  return 3;
}
