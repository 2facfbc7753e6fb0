/* IPC from a test title: ports, sessions and 256-byte request messages in
 * the thread's local region (tpidrro_el0), built and read the way the
 * console's client code does. */
#pragma once
#include <stdint.h>
#include <string.h>

#include "svc.h"

#define IPC_SFCI 0x49434653u
#define IPC_SFCO 0x4F434653u

typedef struct IpcBuf {
  uint64_t address, size;
} IpcBuf;

typedef struct IpcRequest {
  uint32_t type;    /* 4 request, 5 control, 2 close, 16 + n direct */
  uint32_t command;
  const void* data; /* the input payload */
  uint32_t size;
  uint32_t object;  /* domain object id; 0: not a domain request */
  uint8_t domain_command;
  uint32_t num_x, num_a, num_b;
  IpcBuf x[2], a[2], b[2];
  uint32_t num_copy; /* copied handles, sent in the special header */
  uint32_t copy[2];
} IpcRequest;

typedef struct IpcReply {
  uint32_t result;
  uint32_t raw_words;
  uint32_t num_copy, num_move;
  uint32_t copy[4], move[4];
  uint32_t num_objects;
  const uint8_t* payload; /* in the local region: read before the next request */
} IpcReply;

static inline uint32_t* ipc_message(void) {
  uint64_t tls;
  __asm__ volatile("mrs %0, tpidrro_el0" : "=r"(tls));
  return (uint32_t*)tls;
}

/* x1: the session's handle. */
static inline SvcResult svc_connect_to_named_port(const char* name) { return TITLE_SVC(0x1F, 0, name, 0, 0, 0, 0); }
static inline uint32_t svc_send_sync_request(uint32_t handle) { return TITLE_SVC(0x21, handle, 0, 0, 0, 0, 0).x0; }
static inline uint32_t svc_map_shared_memory(uint32_t handle, void* address, uint64_t size, uint32_t permissions) {
  return TITLE_SVC(0x13, handle, address, size, permissions, 0, 0).x0;
}
static inline uint32_t svc_unmap_shared_memory(uint32_t handle, void* address, uint64_t size) {
  return TITLE_SVC(0x14, handle, address, size, 0, 0, 0).x0;
}
/* x1: the transfer memory's handle. */
static inline SvcResult svc_create_transfer_memory(void* address, uint64_t size, uint32_t permissions) {
  return TITLE_SVC(0x15, 0, address, size, permissions, 0, 0);
}

static inline void ipc_write(const IpcRequest* r) {
  uint32_t* m = ipc_message();
  memset(m, 0, 256);
  m[0] = r->type | r->num_x << 16 | r->num_a << 20 | r->num_b << 24;
  uint32_t at = 2;
  if (r->num_copy != 0) {
    m[at++] = r->num_copy << 1;
    for (uint32_t i = 0; i < r->num_copy; ++i) m[at++] = r->copy[i];
  }
  for (uint32_t i = 0; i < r->num_x; ++i) {
    const IpcBuf* x = &r->x[i];
    m[at++] = (uint32_t)(x->size << 16 | ((x->address >> 32) & 0xF) << 12 | ((x->address >> 36) & 0x3F) << 6);
    m[at++] = (uint32_t)x->address;
  }
  const IpcBuf* lists[2] = {r->a, r->b};
  const uint32_t counts[2] = {r->num_a, r->num_b};
  for (int l = 0; l < 2; ++l) {
    for (uint32_t i = 0; i < counts[l]; ++i) {
      const IpcBuf* b = &lists[l][i];
      m[at++] = (uint32_t)b->size;
      m[at++] = (uint32_t)b->address;
      m[at++] = (uint32_t)(((b->address >> 32) & 0xF) << 28 | ((b->size >> 32) & 0xF) << 24 |
                           ((b->address >> 36) & 0x3FFFFF) << 2);
    }
  }
  uint8_t* bytes = (uint8_t*)m;
  uint32_t raw = at * 4, end;
  if (r->type >= 16) {
    memcpy(bytes + raw, r->data, r->size);
    end = raw + r->size;
  } else {
    uint32_t q = (raw + 15) & ~15u;
    if (r->object != 0) {
      m[q / 4] = r->domain_command | (16 + r->size) << 16;
      m[q / 4 + 1] = r->object;
      q += 16;
    }
    m[q / 4] = IPC_SFCI;
    m[q / 4 + 2] = r->command;
    memcpy(bytes + q + 16, r->data, r->size);
    end = q + 16 + r->size;
  }
  m[1] = (end - raw + 3) / 4 | (r->num_copy != 0 ? 1u << 31 : 0);
}

/* domain: the reply carries a domain header; direct: the direct form. */
static inline IpcReply ipc_read(int domain, int direct) {
  const uint32_t* m = ipc_message();
  IpcReply reply;
  memset(&reply, 0, sizeof reply);
  reply.raw_words = m[1] & 0x3FF;
  uint32_t at = 2;
  if (m[1] >> 31) {
    reply.num_copy = (m[2] >> 1) & 0xF;
    reply.num_move = (m[2] >> 5) & 0xF;
    at = 3;
    for (uint32_t i = 0; i < reply.num_copy; ++i) reply.copy[i & 3] = m[at++];
    for (uint32_t i = 0; i < reply.num_move; ++i) reply.move[i & 3] = m[at++];
  }
  uint32_t k = at * 4;
  if (direct) {
    reply.result = m[k / 4];
    reply.payload = (const uint8_t*)m + k + 4;
    return reply;
  }
  k = (k + 15) & ~15u;
  if (domain) {
    reply.num_objects = m[k / 4];
    k += 16;
  }
  reply.result = m[k / 4] == IPC_SFCO ? m[k / 4 + 2] : 0xBAD0BAD0u;
  reply.payload = (const uint8_t*)m + k + 16;
  return reply;
}

/* Sends a request and reads the reply; the call's own result goes to *status. */
static inline IpcReply ipc_call(uint32_t session, const IpcRequest* request, uint32_t* status) {
  ipc_write(request);
  *status = svc_send_sync_request(session);
  return ipc_read(request->object != 0, request->type >= 16);
}

static inline uint32_t ipc_u32(const IpcReply* reply, uint32_t offset) {
  uint32_t value;
  memcpy(&value, reply->payload + offset, 4);
  return value;
}
