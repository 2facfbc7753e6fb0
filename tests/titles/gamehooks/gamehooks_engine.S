// The engine's entries at the supported game's addresses (gamehooks.ld
// places each section): each branches to its piece in gamehooks.c, so the
// runtime's overrides and code check find a function start there.
#define ENTRY(where, name, target) \
    .section .engine.where, "ax", %progbits; \
    .global name; \
    .type name, %function; \
name: \
    b target; \
    .size name, . - name

ENTRY(nn_main, nnMain, game_main)
ENTRY(console_setup, engine_console_setup, console_setup)
ENTRY(call_by_name, engine_call_by_name, script_call)
ENTRY(call_object, engine_call_object, script_call)
ENTRY(call_by_name_2, engine_call_by_name_2, script_call)
ENTRY(call_object_2, engine_call_object_2, script_call)
ENTRY(console_other, engine_console_other, console_other)
ENTRY(sequencer_update, engine_sequencer_update, sequencer_update)
ENTRY(trigger_import, engine_trigger_import, trigger_import)
ENTRY(trigger_export, engine_trigger_export, trigger_export)
ENTRY(after_held, engine_after_held, after_held)
ENTRY(set_world_location, engine_set_world_location, set_world_location)
ENTRY(time_dilation, engine_time_dilation, time_dilation)
ENTRY(tick, engine_tick, tick_component)
ENTRY(tick_inside, engine_tick_inside, console_other)
