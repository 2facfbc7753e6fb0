/* Where the fake engine of the game-hook tests lives: the game's function
 * addresses, the test's own helper functions and the record area. Shared
 * by the fixture module (C) and the tests (C++). */
#ifndef FAKE_ENGINE_LAYOUT_H
#define FAKE_ENGINE_LAYOUT_H

/* Functions, in address order. */
#define FE_NN_MAIN 0x8A00000ULL
#define FE_MANAGER_SETUP 0x8A76FACULL
#define FE_FIND_VARIABLE 0x8A78000ULL
#define FE_SET_VARIABLE 0x8A78010ULL
#define FE_IS_INTEGER 0x8A78020ULL
#define FE_STORAGE 0x8A78030ULL
#define FE_HANDLER_1 0x8D921F8ULL
#define FE_HANDLER_2 0x8D92250ULL
#define FE_HANDLER_3 0x8D92260ULL
#define FE_HANDLER_4 0x8D922E8ULL
#define FE_SECOND_CVAR_ROW 0x9A99774ULL
#define FE_SEQUENCER_UPDATE 0x9E4F7E0ULL
#define FE_TRIGGER_IMPORT 0x9F7A3B4ULL
#define FE_TRIGGER_EXPORT 0x9F7A728ULL
#define FE_AFTER_HELD 0xA5AF880ULL
#define FE_SET_LOCATION 0xAEE565CULL
#define FE_TIME_DILATION 0xAF53BE8ULL
#define FE_TICK 0xB173DF0ULL
#define FE_QUERY 0xB174000ULL
#define FE_RESET 0xB174010ULL
#define FE_TICK_TWIN 0xB174020ULL /* the same tick: the benchmark's reference */
#define FE_IMAGE_SIZE 0x3175000ULL

/* Data: the manager word, the manager pointer it names, the manager and
 * its two variables (value at +0x20, set-by code at +0x28). */
#define FE_MANAGER_WORD 0xE49FCE0ULL
#define FE_HEAP 0x30000000ULL
#define FE_HEAP_SIZE 0x100000ULL
#define FE_RECORD FE_HEAP
#define FE_MANAGER_POINTER (FE_HEAP + 0x1000)
#define FE_MANAGER (FE_HEAP + 0x2000)
#define FE_INT_VARIABLE (FE_HEAP + 0x3000)
#define FE_TEXT_VARIABLE (FE_HEAP + 0x3100)
#define FE_VARIABLE_TABLE (FE_HEAP + 0x3800)
#define FE_VARIABLE_VALUE 0x20
#define FE_VARIABLE_SET_BY 0x28

/* Record slots (byte offsets in the record area). */
#define FE_IMPORT_CALLS 0x00
#define FE_EXPORT_CALLS 0x08
#define FE_UPDATE_CALLS 0x10
#define FE_TICK_CALLS 0x18
#define FE_QUERY_CALLS 0x20
#define FE_RESET_CALLS 0x28
#define FE_RESET_X1 0x30
#define FE_AFTER_HELD_CALLS 0x38
#define FE_AFTER_HELD_S0 0x40
#define FE_SET_LOCATION_CALLS 0x48
#define FE_DILATION_CALLS 0x50
#define FE_HANDLER_CALLS 0x58
#define FE_MAIN_CALLS 0x60
#define FE_SETUP_CALLS 0x68
#define FE_RANGE_SEEN 0x80
#define FE_RANGE_BYTES 36
#define FE_TICK_FLAGS 0x100

#endif
