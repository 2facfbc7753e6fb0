/* Requests of a test title to the services it opens: a command with a
 * plain payload, the case its test service gives, the sub-interface a
 * command returns, and a service's session through "sm:", each logging
 * what went wrong. */
#pragma once
#include "ipc.h"
#include "title.h"

/* A command with a plain payload, no buffers and no handles. */
static inline IpcReply title_call(uint32_t session, uint32_t command, const void* data, uint32_t size) {
  IpcRequest request = {.type = 4, .command = command, .data = data, .size = size};
  uint32_t status = 0;
  IpcReply reply = ipc_call(session, &request, &status);
  if (status != 0) title_log("svc status 0x%x", status);
  return reply;
}

/* The case a title runs, as command `command` of its test service (the
 * services of ovit-test answer their title's variable) gives it. */
static inline uint32_t title_case(uint32_t session, uint32_t command) {
  const IpcReply reply = title_call(session, command, 0, 0);
  return ipc_u32(&reply, 0);
}

/* The session of the sub-interface a command returns (0 when none). */
static inline uint32_t title_open(uint32_t session, uint32_t command, const void* data, uint32_t size) {
  IpcReply reply = title_call(session, command, data, size);
  return reply.num_move == 1 ? reply.move[0] : 0;
}

/* GetServiceHandle on the "sm:" session: the service's session, logged
 * "sm <name>: session", or 0, logged with the service manager's result. */
static inline uint32_t title_get_service(uint32_t sm, const char* name) {
  uint64_t packed = 0;
  memcpy(&packed, name, strlen(name));
  IpcReply reply = title_call(sm, 1, &packed, sizeof packed);
  if (reply.result != 0) {
    title_log("sm %s: 0x%x", name, reply.result);
    return 0;
  }
  title_log("sm %s: session", name);
  return reply.move[0];
}
