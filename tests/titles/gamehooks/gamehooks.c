/* A title that acts like the engine pieces the runtime's game hooks replace
 * or call, at the supported game's addresses (gamehooks_engine.S and
 * gamehooks.ld), and checks what it saw: the console variable set before
 * its main ran, a sequencer update widened to its tick with the triggers
 * silent, a behaviour tree's step held every other frame at 60 fps, the
 * boss script patched, the frame-rate mod's code, and script calls for the
 * tracer (whose lines the test reads in the log).
 *
 * Exit code: 0 when every hook acted, 30 when none did (the hooks off), 64
 * plus the bits of the hooks that acted otherwise (1 console variables, 2
 * sequencer, 4 pacing, 8 boss script); 99 when the frame rate is not 60. */
#include <stdint.h>
#include <string.h>

#include "title.h"

/* ---- The engine's entries (each branches to a piece below). Called
 * through pointers, as the engine's virtual calls are, so the runtime's
 * dispatch (and its overrides) sees every call. */
int nnMain(void);
void engine_console_setup(void);
void engine_call_by_name(uint64_t object, uint64_t frame);
void engine_call_object(uint64_t object, uint64_t frame);
void engine_call_by_name_2(uint64_t object, uint64_t frame);
void engine_call_object_2(uint64_t object, uint64_t frame);
void engine_sequencer_update(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint8_t* range);
void engine_trigger_import(void);
void engine_trigger_export(void);
void engine_after_held(uint64_t component, float zero);
void engine_set_world_location(uint64_t object, uint64_t frame);
float engine_time_dilation(void);
void engine_tick(uint8_t* component, float delta);

#define VIA(function) ({ __typeof__(&(function)) volatile via_ = (function); via_; })

/* ---- Console manager: the word at 0xE49FCE0 holds the address of the
 * manager pointer; the manager and r.BloomQuality (an integer, 4 at first). */
struct Variable {
  void* const* table;
  int32_t value;
  uint32_t pad;
  uint64_t set_by;
};
struct Manager {
  void* const* table;
};

static struct Manager* g_manager_pointer;
__attribute__((section(".engine_data"), used)) struct Manager** g_manager_word = &g_manager_pointer;
static struct Manager g_manager;
static struct Variable g_bloom = {0, 4, 0, 0};

static int text_is(const uint16_t* text, const char* expected) {
  size_t i = 0;
  for (; expected[i] != 0; ++i) {
    if (text[i] != (uint8_t)expected[i]) return 0;
  }
  return text[i] == 0;
}

static struct Variable* find_variable(struct Manager* manager, const uint16_t* name, int create) {
  (void)manager;
  (void)create;
  return text_is(name, "r.BloomQuality") ? &g_bloom : 0;
}
static void set_variable(struct Variable* variable, const uint16_t* value, uint64_t set_by) {
  int32_t number = 0;
  for (; *value >= '0' && *value <= '9'; ++value) number = number * 10 + (*value - '0');
  variable->value = number;
  variable->set_by = set_by;
}
static uint64_t is_integer(struct Variable* variable) { (void)variable; return 1; }
static int32_t* storage(struct Variable* variable) { return &variable->value; }

static void* g_manager_table[32];
static void* g_variable_table[32];

void console_setup(void) {
  g_manager_table[176 / 8] = (void*)find_variable;
  g_variable_table[136 / 8] = (void*)set_variable;
  g_variable_table[64 / 8] = (void*)is_integer;
  g_variable_table[96 / 8] = (void*)storage;
  g_manager.table = g_manager_table;
  g_bloom.table = g_variable_table;
  g_manager_pointer = &g_manager;
}
void console_other(void) {}

/* ---- Sequencer: the update keeps the range it was given and fires both
 * triggers. */
static uint8_t g_seen[36];
static int g_imports, g_exports;

void trigger_import(void) { ++g_imports; }
void trigger_export(void) { ++g_exports; }
void sequencer_update(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint8_t* range) {
  (void)a, (void)b, (void)c, (void)d;
  memcpy(g_seen, range, sizeof g_seen);
  VIA(engine_trigger_import)();
  VIA(engine_trigger_export)();
}

static int sequencer_widened(void) {
  uint8_t range[36] = {0};
  const int32_t frame = 10;
  const float lower = 0.2f, upper = 0.7f;
  range[0] = 0; /* exclusive */
  memcpy(range + 4, &frame, 4);
  memcpy(range + 8, &lower, 4);
  range[12] = 1; /* inclusive */
  memcpy(range + 16, &frame, 4);
  memcpy(range + 20, &upper, 4);
  uint8_t before[36];
  memcpy(before, range, sizeof range);
  VIA(engine_sequencer_update)(0, 0, 0, 0, range);
  const uint8_t from_tick[12] = {1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0};
  title_log("sequencer: saw type %u frame %d; triggers %d %d", g_seen[0], *(int32_t*)(g_seen + 4), g_imports,
            g_exports);
  return memcmp(g_seen, from_tick, 12) == 0 && g_imports == 0 && g_exports == 0 &&
         memcmp(range, before, sizeof range) == 0;
}

/* ---- Behaviour tree: the tick logs the step flag it sees and, stepping,
 * clears it. */
static uint8_t g_flags_seen[8];
static int g_ticks, g_queries, g_resets, g_after_held;

static uint64_t query(uint8_t* component) { (void)component; ++g_queries; return 2; }
static void reset(uint8_t* component, uint64_t one) { (void)component; g_resets += (int)one; }
void after_held(uint64_t component, float zero) { (void)component; g_after_held += zero == 0.0f; }
void tick_component(uint8_t* component, float delta) {
  (void)delta;
  g_flags_seen[g_ticks++ & 7] = component[627] & 8;
  component[627] &= (uint8_t)~8;
}

static uint8_t g_component[1024];
static void* g_component_table[128];

static int pacing_held(void) {
  g_component_table[888 / 8] = (void*)query;
  g_component_table[872 / 8] = (void*)reset;
  void* const* table = g_component_table;
  memcpy(g_component, &table, sizeof table);
  for (int i = 0; i < 4; ++i) {
    g_component[627] |= 8;
    VIA(engine_tick)(g_component, 0.016667f);
  }
  title_log("pacing: flags %u %u %u %u; %d queries, %d resets, %d after", g_flags_seen[0], g_flags_seen[1],
            g_flags_seen[2], g_flags_seen[3], g_queries, g_resets, g_after_held);
  return g_flags_seen[0] == 8 && g_flags_seen[1] == 0 && g_flags_seen[2] == 8 && g_flags_seen[3] == 0 &&
         g_queries == 2 && g_resets == 2 && g_after_held == 2;
}

/* ---- Boss script: 8760 bytes with the two conditional jumps. */
static uint8_t g_script[8760];
static uint8_t g_function[256];
static uint8_t g_frame[64];
static int g_locations;

void set_world_location(uint64_t object, uint64_t frame) { (void)object, (void)frame; ++g_locations; }

static int boss_patched(void) {
  static const uint8_t first[14] = {0x07, 0x95, 0x18, 0, 0, 0x00, 9, 9, 9, 9, 9, 9, 9, 9};
  static const uint8_t second[14] = {0x07, 0xCA, 0x20, 0, 0, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
  static const uint8_t patched[14] = {0x07, 0x94, 0x18, 0, 0, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
  memcpy(g_script + 6089, first, 14);
  memcpy(g_script + 8379, second, 14);
  g_script[6292] = 0x4D;
  const uint64_t script = (uint64_t)g_script, code = script + 100;
  const int32_t count = 8760, capacity = 8760;
  memcpy(g_function + 40, &script, 8);
  memcpy(g_function + 48, &count, 4);
  memcpy(g_function + 52, &capacity, 4);
  const uint64_t function = (uint64_t)g_function;
  memcpy(g_frame + 16, &function, 8);
  memcpy(g_frame + 32, &code, 8);
  VIA(engine_set_world_location)(0, (uint64_t)g_frame);
  title_log("boss: %02x %02x after %d calls", g_script[6090], g_script[6094], g_locations);
  return memcmp(g_script + 6089, patched, 14) == 0 && g_locations == 1;
}

/* ---- Time dilation: 1.5 (the speed-up's button is not held here). */
float time_dilation(void) { return 1.5f; }

/* ---- Script calls for the tracer: a name pool (its block table in the
 * data the tracer searches), a class, an object, a function and a frame. */
/* Read by the tracer only: volatile, so the stores stay. */
static volatile uint64_t g_pool_table[2];
static uint8_t g_block[256];
static uint8_t g_class[128], g_object[128], g_called[128], g_script_frame[64], g_code[32];
static int g_script_calls;

void script_call(uint64_t object, uint64_t frame) { (void)object, (void)frame; ++g_script_calls; }

static uint32_t add_name(size_t* at, const char* text) {
  const uint16_t header = (uint16_t)(strlen(text) << 6);
  const uint32_t index = (uint32_t)(*at / 2);
  memcpy(g_block + *at, &header, 2);
  memcpy(g_block + *at + 2, text, strlen(text));
  *at += (2 + strlen(text) + 1) / 2 * 2;
  return index;
}

static void put_name(uint8_t* object, uint32_t index, uint32_t number) {
  memcpy(object + 24, &index, 4);
  memcpy(object + 28, &number, 4);
}

static int script_calls(void) {
  size_t at = 0;
  add_name(&at, "None");
  add_name(&at, "ByteProperty");
  const uint32_t hero = add_name(&at, "BP_Hero"), klass = add_name(&at, "Hero_C"), attack = add_name(&at, "Attack");
  g_pool_table[0] = (uint64_t)g_block;
  put_name(g_class, klass, 0);
  put_name(g_object, hero, 1);
  const uint64_t class_address = (uint64_t)g_class, called = (uint64_t)g_called, code = (uint64_t)g_code;
  memcpy(g_object + 16, &class_address, 8);
  put_name(g_called, attack, 0);
  memcpy(g_called + 32, &class_address, 8);
  memcpy(g_code, &called, 8);
  g_code[8] = 0x1D;
  const int32_t five = 5;
  memcpy(g_code + 9, &five, 4);
  memcpy(g_script_frame + 32, &code, 8);
  VIA(engine_call_object)((uint64_t)g_object, (uint64_t)g_script_frame);
  VIA(engine_call_object_2)((uint64_t)g_object, (uint64_t)g_script_frame);
  return g_script_calls == 2;
}

/* ---- The frame-rate mod "[60FPS v1.0.1]" makes this 60. */
__attribute__((noinline)) int frame_rate(void) { return 30; }

int game_main(void) {
  int acted = 0;
  title_log("cvars: r.BloomQuality %d, set by 0x%llx", g_bloom.value, (unsigned long long)g_bloom.set_by);
  if (g_bloom.value == 0 && g_bloom.set_by == 0x09000000) acted |= 1;
  if (sequencer_widened()) acted |= 2;
  if (pacing_held()) acted |= 4;
  if (boss_patched()) acted |= 8;
  const float dilation = VIA(engine_time_dilation)();
  const int calls = script_calls();
  const int fps = VIA(frame_rate)();
  title_log("dilation %d/100, script calls %d, frame rate %d, hooks 0x%x", (int)(dilation * 100), calls, fps, acted);
  if (fps != 60 || !calls || dilation != 1.5f) return 99;
  return acted == 15 ? 0 : acted == 0 ? 30 : 64 + acted;
}

int main(void) { return VIA(nnMain)(); }
