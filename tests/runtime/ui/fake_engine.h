/* The engine pieces the game hooks replace or call, as small "lifted"
 * functions of the fixture game module at the game's own addresses (image
 * offset = guest address - 0x8000000). They record what they see in the
 * record area at guest 0x30000000 (fake_engine_layout.h), which the tests
 * read. Memory goes through the host memory bridge's callbacks. */
#include "fake_engine_layout.h"

static uint64_t fe_load(GuestContext* c, uint64_t a, uint32_t size) { return c->host_mem->load(c->host_mem->user, a, size); }
static void fe_store(GuestContext* c, uint64_t a, uint32_t size, uint64_t v) {
    c->host_mem->store(c->host_mem->user, a, size, v);
}
static void fe_count(GuestContext* c, uint64_t slot) { fe_store(c, FE_RECORD + slot, 8, fe_load(c, FE_RECORD + slot, 8) + 1); }
static void fe_return(GuestContext* c) { c->pc = c->x[30]; }

/* A call of another guest function through the jump hook, as lifted code
 * makes it to a function it does not know. */
static void fe_call(GuestContext* c, uint64_t target, uint64_t return_address) {
    uint64_t link = c->x[30];
    c->x[30] = return_address;
    rt_jump(c, target);
    c->x[30] = link;
}

/* The sequencer update: keeps the evaluation range it was given (x4) and
 * fires both trigger functions. */
void fe_sequencer_update(GuestContext* c) {
    uint64_t i;
    fe_count(c, FE_UPDATE_CALLS);
    for (i = 0; i < FE_RANGE_BYTES; i += 4) fe_store(c, FE_RECORD + FE_RANGE_SEEN + i, 4, fe_load(c, c->x[4] + i, 4));
    fe_call(c, FE_TRIGGER_IMPORT, FE_SEQUENCER_UPDATE + 4);
    fe_call(c, FE_TRIGGER_EXPORT, FE_SEQUENCER_UPDATE + 8);
    fe_return(c);
}
void fe_trigger_import(GuestContext* c) { fe_count(c, FE_IMPORT_CALLS); fe_return(c); }
void fe_trigger_export(GuestContext* c) { fe_count(c, FE_EXPORT_CALLS); fe_return(c); }

/* The behaviour-tree tick: logs the step flag it sees and, when it steps,
 * clears it. */
void fe_tick(GuestContext* c) {
    uint64_t n = fe_load(c, FE_RECORD + FE_TICK_CALLS, 8);
    uint64_t flags = fe_load(c, c->x[0] + 627, 1);
    fe_store(c, FE_RECORD + FE_TICK_FLAGS + (n & 0xff), 1, flags & 8);
    fe_store(c, FE_RECORD + FE_TICK_CALLS, 8, n + 1);
    fe_store(c, c->x[0] + 627, 1, flags & ~8ull);
    fe_return(c);
}
void fe_query(GuestContext* c) { fe_count(c, FE_QUERY_CALLS); c->x[0] = 2; fe_return(c); }
void fe_reset(GuestContext* c) {
    fe_count(c, FE_RESET_CALLS);
    fe_store(c, FE_RECORD + FE_RESET_X1, 8, c->x[1]);
    fe_return(c);
}
void fe_after_held(GuestContext* c) {
    fe_count(c, FE_AFTER_HELD_CALLS);
    fe_store(c, FE_RECORD + FE_AFTER_HELD_S0, 8, c->vreg[0][0]);
    fe_return(c);
}

void fe_set_world_location(GuestContext* c) { fe_count(c, FE_SET_LOCATION_CALLS); fe_return(c); }

/* The world's time dilation: 1.5. */
void fe_time_dilation(GuestContext* c) {
    fe_count(c, FE_DILATION_CALLS);
    c->vreg[0][0] = 0x3fc00000u;
    c->vreg[0][1] = 0x1234;
    fe_return(c);
}

void fe_script_handler(GuestContext* c) { fe_count(c, FE_HANDLER_CALLS); fe_return(c); }

void fe_nn_main(GuestContext* c) { fe_count(c, FE_MAIN_CALLS); c->x[0] = 42; fe_return(c); }

/* The console manager's set-up: the manager comes to exist. */
void fe_manager_setup(GuestContext* c) {
    fe_count(c, FE_SETUP_CALLS);
    uint64_t pointer = fe_load(c, FE_MANAGER_WORD, 8);
    if (pointer != 0) fe_store(c, pointer, 8, FE_MANAGER);
    fe_return(c);
}

/* Whether the 16-bit text at the address is the given one. */
static int fe_text_is(GuestContext* c, uint64_t a, const char* text) {
    uint64_t i = 0;
    for (; text[i] != 0; ++i) {
        if (fe_load(c, a + 2 * i, 2) != (unsigned char)text[i]) return 0;
    }
    return fe_load(c, a + 2 * i, 2) == 0;
}

/* The manager knows r.BloomQuality (an integer variable from 0 to 4) and
 * r.Text (not an integer variable). */
void fe_find_variable(GuestContext* c) {
    c->x[0] = fe_text_is(c, c->x[1], "r.BloomQuality") ? FE_INT_VARIABLE
              : fe_text_is(c, c->x[1], "r.Text")      ? FE_TEXT_VARIABLE
                                                      : 0;
    fe_return(c);
}
void fe_set_variable(GuestContext* c) {
    uint64_t value = 0, i, unit;
    for (i = 0; (unit = fe_load(c, c->x[1] + 2 * i, 2)) >= '0' && unit <= '9'; ++i) value = value * 10 + unit - '0';
    fe_store(c, c->x[0] + FE_VARIABLE_VALUE, 4, value > 4 ? 4 : value);
    fe_store(c, c->x[0] + FE_VARIABLE_SET_BY, 8, c->x[2]);
    fe_return(c);
}
void fe_is_integer(GuestContext* c) { c->x[0] = c->x[0] == FE_INT_VARIABLE ? 0x101 : 0x100; fe_return(c); }
void fe_storage(GuestContext* c) { c->x[0] = c->x[0] + FE_VARIABLE_VALUE; fe_return(c); }

#define FE_OFFSET(address) ((address) - 0x8000000ULL)
#define FIXTURE_GAME_HOOKS_ENTRIES \
    {FE_OFFSET(FE_NN_MAIN), fe_nn_main}, {FE_OFFSET(FE_MANAGER_SETUP), fe_manager_setup}, \
    {FE_OFFSET(FE_FIND_VARIABLE), fe_find_variable}, {FE_OFFSET(FE_SET_VARIABLE), fe_set_variable}, \
    {FE_OFFSET(FE_IS_INTEGER), fe_is_integer}, {FE_OFFSET(FE_STORAGE), fe_storage}, \
    {FE_OFFSET(FE_HANDLER_1), fe_script_handler}, {FE_OFFSET(FE_HANDLER_2), fe_script_handler}, \
    {FE_OFFSET(FE_HANDLER_3), fe_script_handler}, {FE_OFFSET(FE_HANDLER_4), fe_script_handler}, \
    {FE_OFFSET(FE_SECOND_CVAR_ROW), fe_script_handler}, \
    {FE_OFFSET(FE_SEQUENCER_UPDATE), fe_sequencer_update}, {FE_OFFSET(FE_TRIGGER_IMPORT), fe_trigger_import}, \
    {FE_OFFSET(FE_TRIGGER_EXPORT), fe_trigger_export}, {FE_OFFSET(FE_AFTER_HELD), fe_after_held}, \
    {FE_OFFSET(FE_SET_LOCATION), fe_set_world_location}, {FE_OFFSET(FE_TIME_DILATION), fe_time_dilation}, \
    {FE_OFFSET(FE_TICK), fe_tick}, {FE_OFFSET(FE_QUERY), fe_query}, {FE_OFFSET(FE_RESET), fe_reset}, \
    {FE_OFFSET(FE_TICK_TWIN), fe_tick},
