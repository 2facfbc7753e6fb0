/* The file-system service from a lifted title, through "fsp-srv":
 *  - lists the game's RomFS from the image it reads through the storage
 *    session, reads every file in pieces and logs "file <path> <size>
 *    <fnv-1a 64>";
 *  - mounts its save; the first run writes "progress.sav", a later run
 *    reads it back ("save read back: ...");
 *  - two threads write a file each at the same time; main logs both sizes;
 *  - lists the save folder. */
#include "ipc.h"
#include "title.h"

/* Result codes keep the module in the low 9 bits and the description above: 0x202 is module 2,
   description 1. progress() takes it to mean a first run. */
enum { kNotFound = 0x202 };

/* Session handles: main sets g_fsp and mount_save sets g_save, which path_call uses for each save
   path, from both writer threads too. */
static uint32_t g_fsp, g_save;

/* Two failures are kept apart: status is the kernel's answer to the send and is only logged here,
   while reply.result is the service's own and is left to the caller. */
static IpcReply call(uint32_t session, IpcRequest request) {
  uint32_t status = 0;
  IpcReply reply = ipc_call(session, &request, &status);
  if (status != 0) title_log("svc status 0x%x", status);
  return reply;
}

static uint64_t u64_at(const IpcReply* reply, uint32_t offset) {
  uint64_t value;
  memcpy(&value, reply->payload + offset, 8);
  return value;
}

/* The running hash comes in and goes out, so a file hashed piece by piece gives the same value as
   in one pass. */
static uint64_t fnv(const uint8_t* bytes, uint64_t size, uint64_t hash) {
  for (uint64_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

/* ---- RomFS ---- */

static uint8_t g_image[0x40000];
static uint8_t g_piece[0x1000];

static void storage_read(uint32_t storage, uint64_t offset, void* out, uint64_t size) {
  struct { uint64_t offset, size; } args = {offset, size};
  IpcRequest request = {.type = 4, .command = 0, .data = &args, .size = sizeof args, .num_b = 1};
  request.b[0] = (IpcBuf){(uint64_t)out, size};
  IpcReply reply = call(storage, request);
  if (reply.result != 0) title_log("storage read 0x%x", reply.result);
}

static uint32_t u32_at(const uint8_t* bytes, uint64_t offset) {
  uint32_t value;
  memcpy(&value, bytes + offset, 4);
  return value;
}

static uint64_t u64_in(const uint8_t* bytes, uint64_t offset) {
  uint64_t value;
  memcpy(&value, bytes + offset, 8);
  return value;
}

/* Walks the tables already in g_image; only file contents go through the storage session. Entry
   links are byte offsets from the start of their table, and 0xFFFFFFFF ends a chain. The first
   length characters of path name this directory, and everything after them is scratch. */
static void list_directory(uint32_t storage, uint32_t dir, char* path, size_t length) {
  const uint8_t* dirs = g_image + u64_in(g_image, 0x18);
  const uint8_t* files = g_image + u64_in(g_image, 0x38);
  const uint64_t data = u64_in(g_image, 0x48);
  for (uint32_t file = u32_at(dirs, dir + 0x0C); file != 0xFFFFFFFFu; file = u32_at(files, file + 4)) {
    const uint32_t name_length = u32_at(files, file + 0x1C);
    path[length] = '/';
    memcpy(path + length + 1, files + file + 0x20, name_length);
    /* Names in the table carry a length and no terminator, so the log needs one added. */
    path[length + 1 + name_length] = 0;
    const uint64_t offset = u64_in(files, file + 8), size = u64_in(files, file + 0x10);
    uint64_t hash = 0xcbf29ce484222325ull;
    /* A file of 0x1800 bytes is read as 0x1000 and then 0x800; an empty one is never read and logs
       the starting hash. */
    for (uint64_t at = 0; at < size; at += sizeof g_piece) {
      const uint64_t piece = size - at < sizeof g_piece ? size - at : sizeof g_piece;
      storage_read(storage, data + offset + at, g_piece, piece);
      hash = fnv(g_piece, piece, hash);
    }
    title_log("file %s %llu %016llx", path, (unsigned long long)size, (unsigned long long)hash);
  }
  /* Subdirectories come after this directory's own files. All levels share one path buffer: each
     child overwrites the tail past length, so nothing has to be restored after the recursion. */
  for (uint32_t child = u32_at(dirs, dir + 0x08); child != 0xFFFFFFFFu; child = u32_at(dirs, child + 4)) {
    const uint32_t name_length = u32_at(dirs, child + 0x14);
    path[length] = '/';
    memcpy(path + length + 1, dirs + child + 0x18, name_length);
    list_directory(storage, child, path, length + 1 + name_length);
  }
}

static void romfs(void) {
  IpcReply reply = call(g_fsp, (IpcRequest){.type = 4, .command = 200});
  const uint32_t storage = reply.move[0];
  reply = call(storage, (IpcRequest){.type = 4, .command = 4});
  const uint64_t size = u64_at(&reply, 0);
  title_log("romfs image 0x%llx bytes", (unsigned long long)size);
  if (size > sizeof g_image) return;
  storage_read(storage, 0, g_image, size);
  static char path[1024];
  /* The root directory is the entry at offset 0; with length 0 its files are logged as "/name". */
  list_directory(storage, 0, path, 0);
  svc_close_handle(storage);
}

/* ---- Save data ---- */

static IpcReply path_call(uint32_t command, const char* path, const void* data, uint32_t size) {
  IpcRequest request = {.type = 4, .command = command, .data = data, .size = size, .num_a = 1};
  /* The size sent includes the terminating zero. */
  request.a[0] = (IpcBuf){(uint64_t)path, strlen(path) + 1};
  return call(g_save, request);
}

/* Callers pass mode 1 to read or measure a file, and 2 or 6 to write one. */
static uint32_t open_file(const char* path, uint32_t mode) {
  IpcReply reply = path_call(8, path, &mode, sizeof mode);
  if (reply.result != 0) title_log("open %s: 0x%x", path, reply.result);
  return reply.move[0];
}

/* The named pad puts offset at byte 8 and makes sure the gap before it is sent as zero. */
static uint32_t write_file(uint32_t file, uint64_t offset, const void* bytes, uint64_t size) {
  struct { uint32_t option, pad; uint64_t offset, size; } args = {0, 0, offset, size};
  IpcRequest request = {.type = 4, .command = 1, .data = &args, .size = sizeof args, .num_a = 1};
  request.a[0] = (IpcBuf){(uint64_t)bytes, size};
  return call(file, request).result;
}

/* Returns the byte count from the reply, which progress() uses as the text's length. */
static uint64_t read_file(uint32_t file, uint64_t offset, void* out, uint64_t size) {
  struct { uint32_t option, pad; uint64_t offset, size; } args = {0, 0, offset, size};
  IpcRequest request = {.type = 4, .command = 0, .data = &args, .size = sizeof args, .num_b = 1};
  request.b[0] = (IpcBuf){(uint64_t)out, size};
  IpcReply reply = call(file, request);
  return u64_at(&reply, 0);
}

static uint64_t file_size(const char* path) {
  const uint32_t file = open_file(path, 1);
  IpcReply reply = call(file, (IpcRequest){.type = 4, .command = 4});
  const uint64_t size = u64_at(&reply, 0);
  svc_close_handle(file);
  return size;
}

/* Creates the file empty. The reply is dropped, so a file left by an earlier run is simply opened
   and written over. */
static void create_file(const char* path) {
  struct { uint32_t option, pad; uint64_t size; } args = {0, 0, 0};
  path_call(0, path, &args, sizeof args);
}

/* Must run before any path_call. The argument block is 72 bytes: the space in the first 8, then a
   64-byte attribute whose unnamed fields are zero. */
static void mount_save(void) {
  struct {
    uint8_t space, pad0[7];
    uint64_t program_id, user[2], system_save_id;
    uint8_t type, rank;
    uint16_t index;
    uint8_t pad1[0x1C];
  } attribute = {.space = 1, .program_id = 0x0100000000001000ull, .user = {1, 0x4F56495455530001ull}, .type = 1};
  IpcReply reply = call(g_fsp, (IpcRequest){.type = 4, .command = 51, .data = &attribute, .size = sizeof attribute});
  g_save = reply.move[0];
}

static void progress(void) {
  static const char kPath[] = "/progress.sav";
  static char text[128];
  /* Asking for the path's entry type serves as the test for whether the file exists. */
  IpcReply reply = path_call(7, kPath, 0, 0);
  if (reply.result == kNotFound) {
    create_file(kPath);
    const uint32_t file = open_file(kPath, 2);
    snprintf(text, sizeof text, "written by the first run");
    title_log("save write 0x%x", write_file(file, 0, text, strlen(text)));
    svc_close_handle(file);
    return;
  }
  const uint32_t file = open_file(kPath, 1);
  const uint64_t got = read_file(file, 0, text, sizeof text - 1);
  /* The file holds the 24 characters without a terminator. Reading at most 127 bytes leaves room
     for this zero. */
  text[got] = 0;
  title_log("save read back: %s", text);
  svc_close_handle(file);
}

#define STACK_SIZE 0x10000
static uint8_t g_stacks[2][STACK_SIZE] __attribute__((aligned(16)));
static int g_done[2];
static uint8_t g_pieces[2][0x1000];

/* Thread body. The index picks a path, buffer and flag of its own, so the two threads share only
   the save session. Each writes 64 pieces of 0x1000 bytes, 262144 in all. */
void writer(uint64_t index) {
  static const char* const kPaths[2] = {"/thread0.bin", "/thread1.bin"};
  create_file(kPaths[index]);
  const uint32_t file = open_file(kPaths[index], 6);
  memset(g_pieces[index], 'a' + (int)index, sizeof g_pieces[index]);
  for (uint64_t k = 0; k < 64; ++k) {
    const uint32_t result = write_file(file, k * sizeof g_pieces[index], g_pieces[index], sizeof g_pieces[index]);
    if (result != 0) title_log("thread %llu write 0x%x", (unsigned long long)index, result);
  }
  svc_close_handle(file);
  /* Set only after the file is closed; the release pairs with main's acquire, so main measures the
     files after both writers are done. */
  __atomic_store_n(&g_done[index], 1, __ATOMIC_RELEASE);
  svc_exit_thread();
}

static void two_writers(void) {
  for (uint64_t index = 0; index < 2; ++index) {
    /* Stacks grow down, so the thread is given the address just past its array. */
    SvcResult created = svc_create_thread(writer, index, g_stacks[index] + STACK_SIZE, 44, -2);
    svc_start_thread((uint32_t)created.x1);
  }
  /* Waiting in index order is enough, since both flags must be set before going on. */
  for (int index = 0; index < 2; ++index) {
    while (!__atomic_load_n(&g_done[index], __ATOMIC_ACQUIRE)) svc_sleep_thread(1000000);
  }
  title_log("thread files %llu %llu", (unsigned long long)file_size("/thread0.bin"),
            (unsigned long long)file_size("/thread1.bin"));
}

static void list_save(void) {
  uint32_t mode = 3;
  IpcReply reply = path_call(9, "/", &mode, sizeof mode);
  const uint32_t dir = reply.move[0];
  reply = call(dir, (IpcRequest){.type = 4, .command = 1});
  title_log("save entries %llu", (unsigned long long)u64_at(&reply, 0));
  /* Room for eight entries of 0x310 bytes: the name at the start, the type at 0x304 and the size
     at 0x308. */
  static uint8_t entries[8][0x310];
  IpcRequest request = {.type = 4, .command = 0, .num_b = 1};
  request.b[0] = (IpcBuf){(uint64_t)entries, sizeof entries};
  reply = call(dir, request);
  const uint64_t count = u64_at(&reply, 0);
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t size;
    memcpy(&size, entries[k] + 0x308, 8);
    title_log("save entry %s type %u size %llu", (const char*)entries[k], entries[k][0x304], (unsigned long long)size);
  }
  svc_close_handle(dir);
}

/* The order matters: the save is mounted before its files are used, and listed last so that the
   listing includes the writers' files. */
int main(void) {
  SvcResult port = svc_connect_to_named_port("fsp-srv");
  if (port.x0 != 0) return 1;
  g_fsp = (uint32_t)port.x1;
  romfs();
  mount_save();
  progress();
  two_writers();
  list_save();
  return 0;
}
