/* Requests to the test service "ipc:t" through the real supervisor calls.
 * One build; the service tells the title which case to run (its command
 * 100 answers the number in IPC_TITLE_CASE):
 *  0 calls      every road of a request; logs each result
 *  1 magic      a request with a wrong CMIF magic
 *  2 type9      message type 9
 *  3 object     a domain request to unknown object 5
 *  4 toolong    a reply of 300 bytes
 *  5 unknown    command 99
 *  6 nope       ConnectToNamedPort("nope")
 *  7 domainids  domain object ids past byte 256
 *  8 hugebuffer a send buffer of 36 bits
 *  9 trace      150 failing and 150 succeeding requests
 * 10 bench      timed stub requests
 * 11 threads    two threads' requests on one session, their handlers
 *               waiting at once; every reply must be its own request's
 * 12 memory     shared memory from the service, transfer memory to it */
#include "services.h"

static uint32_t g_session;

static void log_value(const char* what, uint64_t value) { title_log("%s 0x%llx", what, (unsigned long long)value); }

/* Takes the request by value, so a caller can send the same one again, as calls() does to the
   child session. Only a nonzero kernel status is logged here; the service's own result stays in
   the reply for the caller to check. */
static IpcReply call(uint32_t session, IpcRequest request) {
  uint32_t status = 0;
  IpcReply reply = ipc_call(session, &request, &status);
  if (status != 0) log_value("svc status", status);
  return reply;
}

static IpcReply simple(uint32_t type, uint32_t command) {
  IpcRequest request = {.type = type, .command = command};
  return call(g_session, request);
}

static IpcReply domain_call(uint32_t object, uint8_t domain_command, uint32_t command, const void* data,
                            uint32_t size) {
  IpcRequest request = {.type = 4, .command = command, .data = data, .size = size, .object = object,
                        .domain_command = domain_command};
  return call(g_session, request);
}

static uint8_t may_access(const char* name) {
  IpcRequest request = {.type = 4, .command = 101, .num_x = 1};
  request.x[0].address = (uint64_t)name;
  /* The size counts the terminating zero, so the service receives a complete C string. */
  request.x[0].size = strlen(name) + 1;
  return call(g_session, request).payload[0];
}

static void calls(void) {
  struct {
    uint32_t a, pad;
    uint64_t b;
  } add = {5, 0, 0x100};
  IpcRequest add_request = {.type = 4, .command = 0, .data = &add, .size = sizeof add};
  IpcReply reply = call(g_session, add_request);
  /* Packs two results into one logged number: the 32-bit one at offset 0 goes in the upper half,
     the low word of the 64-bit one at offset 8 in the lower. */
  log_value("add", (uint64_t)ipc_u32(&reply, 0) << 32 | ipc_u32(&reply, 8));

  reply = simple(4, 1);
  log_value("stub words", reply.raw_words);
  reply = simple(17, 0);
  log_value("direct words", reply.raw_words);
  /* With no handles in the reply the raw data starts at word 2, so this is the word ipc_read takes
     as a direct reply's result. */
  log_value("direct result", ipc_message()[2]);
  reply = simple(4, 2);
  log_value("fail", reply.result);
  log_value("fail words", reply.raw_words);
  reply = simple(5, 3);
  log_value("pointer buffer", (uint64_t)reply.payload[0] | (uint64_t)reply.payload[1] << 8);

  static const char text[] = "buffers";
  /* One byte longer than the seven sent and zeroed at start, which leaves room for the terminator
     that the log's %s needs. */
  static char copied[8];
  IpcRequest copy = {.type = 4, .command = 3, .num_a = 1, .num_b = 1};
  copy.a[0] = (IpcBuf){(uint64_t)text, 7};
  copy.b[0] = (IpcBuf){(uint64_t)copied, sizeof copied};
  call(g_session, copy);
  title_log("copied %s", copied);

  reply = simple(4, 4);
  log_value("new handles", reply.num_move);
  reply = call(reply.move[0], add_request);
  log_value("child add", (uint64_t)ipc_u32(&reply, 0) << 32 | ipc_u32(&reply, 8));

  log_value("may access fsp-srv", may_access("fsp-srv"));
  log_value("may access sm:", may_access("sm:"));
  simple(4, 6);

  reply = simple(5, 0);
  log_value("domain id", ipc_u32(&reply, 0));
  reply = simple(5, 0);
  log_value("domain id again", ipc_u32(&reply, 0));
  reply = domain_call(1, 1, 0, &add, sizeof add);
  log_value("domain add", (uint64_t)ipc_u32(&reply, 0) << 32 | ipc_u32(&reply, 8));
  /* Logs the object count above bit 32, then the first two payload words. The calls below use ids
     2 and 3 as constants, not the values from this reply. */
  reply = domain_call(1, 1, 4, 0, 0);
  log_value("domain objects", (uint64_t)reply.num_objects << 32 | ipc_u32(&reply, 0) << 16 | ipc_u32(&reply, 4));
  reply = domain_call(2, 2, 0, 0, 0);
  log_value("domain close", reply.result);
  reply = domain_call(3, 1, 0, &add, sizeof add);
  log_value("object 3 add", (uint64_t)ipc_u32(&reply, 0) << 32 | ipc_u32(&reply, 8));

  /* Written and sent by hand because ipc_call would also parse a reply. It comes after all other
     uses of g_session, which it closes. */
  ipc_write(&(IpcRequest){.type = 2});
  log_value("close", svc_send_sync_request(g_session));
  log_value("close message kept", ipc_message()[0]);
  log_value("not a session", svc_send_sync_request(title_main_thread));
}

#define THREAD_REQUESTS 100
static uint8_t g_stack[0x10000] __attribute__((aligned(16)));
/* One counter per thread, so neither thread increments the other's. */
static int g_mismatches[2];
static int g_done;

/* Requests from one thread, each with values of its own. */
static void add_slowly(uint64_t index) {
  /* The threads' values never overlap: a is 0 to 99 for index 0 and 1000 to 1099 for index 1. With
     index 1 and i = 3, a is 1003 and b is 0x200000, so the reply must hold 1004 and 0x2003eb; a
     reply meant for the other thread counts as a mismatch. */
  for (uint32_t i = 0; i < THREAD_REQUESTS; ++i) {
    struct {
      uint32_t a, pad;
      uint64_t b;
    } add = {i + 1000 * (uint32_t)index, 0, 0x100000 * (index + 1)};
    IpcRequest request = {.type = 4, .command = 102, .data = &add, .size = sizeof add};
    IpcReply reply = call(g_session, request);
    if (ipc_u32(&reply, 0) != add.a + 1 || ipc_u32(&reply, 8) != (uint32_t)(add.b + add.a)) ++g_mismatches[index];
  }
}

static void helper(uint64_t index) {
  add_slowly(index);
  /* Pairs with the acquire load in two_threads, so the main thread sees the final g_mismatches[1]
     once it sees the flag. */
  __atomic_store_n(&g_done, 1, __ATOMIC_RELEASE);
  svc_exit_thread();
}

static void two_threads(void) {
  /* The stack grows down, so the thread is given the end of g_stack. */
  SvcResult created = svc_create_thread(helper, 1, g_stack + sizeof g_stack, 44, -2);
  svc_start_thread((uint32_t)created.x1);
  add_slowly(0);
  while (!__atomic_load_n(&g_done, __ATOMIC_ACQUIRE)) svc_sleep_thread(1000000);
  log_value("mismatches", (uint64_t)g_mismatches[0] << 32 | (uint32_t)g_mismatches[1]);
  /* The handler holds requests until two are inside at once or 2 s pass. Its high mark is never
     reset, so after the first overlap later requests no longer wait. */
  IpcReply reply = simple(4, 103);
  log_value("most in flight", ipc_u32(&reply, 0));
}

static uint8_t g_lent[0x2000] __attribute__((aligned(0x1000)));

static void memory(void) {
  IpcReply reply = simple(4, 104);
  const uint32_t shared = reply.copy[0];
  log_value("shared copies", reply.num_copy);
  /* An address no region holds. */
  void* view = (void*)0x60000000;
  log_value("map", svc_map_shared_memory(shared, view, 0x1000, 1));
  title_log("shared reads %.7s", (const char*)view);
  IpcRequest write = {.type = 4, .command = 105, .data = &(uint32_t){0x1234abcd}, .size = 4};
  call(g_session, write);
  /* The service writes the word at byte 8, past the seven text bytes. The volatile read makes the
     compiler load it from the mapping after the request. */
  log_value("shared word", *(volatile uint32_t*)((uint8_t*)view + 8));
  log_value("unmap", svc_unmap_shared_memory(shared, view, 0x1000));
  /* Comes after the unmap, so the address is free again and the handle's type is what is being
     tried. */
  log_value("map a thread", svc_map_shared_memory(title_main_thread, view, 0x1000, 1));

  SvcResult lent = svc_create_transfer_memory(g_lent, sizeof g_lent, 0);
  log_value("transfer memory", lent.x0);
  IpcRequest tell = {.type = 4, .command = 106, .num_copy = 1, .copy = {(uint32_t)lent.x1}};
  reply = call(g_session, tell);
  uint64_t address, size;
  memcpy(&address, reply.payload, 8);
  memcpy(&size, reply.payload + 8, 8);
  /* Logs 1 or 0 instead of the address, so the output does not depend on where g_lent is placed. */
  log_value("lent at its address", address == (uint64_t)g_lent);
  log_value("lent size", size);
}

static void trace(void) {
  for (int i = 0; i < 150; ++i) simple(4, 2);
  for (int i = 0; i < 150; ++i) simple(4, 1);
}

static void bench(void) {
  enum { kRequests = 200000 };
  const uint64_t start = svc_get_system_tick();
  for (int i = 0; i < kRequests; ++i) simple(4, 1);
  /* The time includes building and parsing each message. As an example, 19200000 ticks are 1 s,
     which over 200000 requests gives 5000 ns each. */
  const uint64_t ticks = svc_get_system_tick() - start;
  /* The counter runs at 19.2 MHz. */
  title_log("bench: %d stub requests, %llu ns each", kRequests,
            (unsigned long long)(ticks * 10000 / 192 / kRequests));
}

int main(void) {
  SvcResult port = svc_connect_to_named_port("ipc:t");
  if (port.x0 != 0) return 1;
  g_session = (uint32_t)port.x1;
  log_value("session", g_session);
  const uint32_t which = title_case(g_session, 100);
  static const uint8_t far_ids[] = {1, 0, 0, 0};
  switch (which) {
  case 0: calls(); return 0;
  case 1: {
    ipc_write(&(IpcRequest){.type = 4, .command = 1});
    /* Without handles or buffers the payload header is aligned to byte 16, so word 4 is the magic.
       It is changed after ipc_write, and the message is sent directly because ipc_call would write
       it afresh. */
    ipc_message()[4] = 0x12345678;
    svc_send_sync_request(g_session);
    break;
  }
  case 2: simple(9, 1); break;
  case 3:
    simple(5, 0);
    domain_call(5, 1, 1, 0, 0);
    break;
  case 4: simple(4, 5); break;
  case 5: {
    /* x[0] stays zero, so the message carries an empty pointer descriptor beside the four payload
       bytes. */
    IpcRequest request = {.type = 4, .command = 99, .data = far_ids, .size = 4, .num_x = 1};
    call(g_session, request);
    break;
  }
  case 6: svc_connect_to_named_port("nope"); break;
  case 7:
    simple(5, 0);
    /* The domain header is at byte 16 and its second byte counts input objects. The payload ends
       at byte 48, so 60 ids of 4 bytes would run to byte 288 of a 256-byte message. */
    ipc_write(&(IpcRequest){.type = 4, .command = 1, .object = 1, .domain_command = 1});
    ((uint8_t*)ipc_message())[17] = 60; /* 60 input object ids after the payload */
    svc_send_sync_request(g_session);
    break;
  case 8: {
    static uint8_t small[16];
    IpcRequest request = {.type = 4, .command = 3, .num_a = 1};
    /* The descriptor splits the size: 0x10 goes in its first word and the upper 8 in bits 24 to 27
       of its third. A reader that ignored the upper bits would see 16, the real size of the array. */
    request.a[0] = (IpcBuf){(uint64_t)small, 0x800000010ull};
    call(g_session, request);
    break;
  }
  case 9: trace(); return 0;
  case 10: bench(); return 0;
  case 11: two_threads(); return 0;
  case 12: memory(); return 0;
  }
  /* Reached when a case's request returned and the case broke out of the switch, or when the
     number matches no case. It differs from the 0 of cases that run to completion and the 1 of a
     failed connection. */
  return 99;
}
