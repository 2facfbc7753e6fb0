// The hooks lifted code reaches the runtime through (handed to the game
// module in its host table): the supervisor call, the jump, the break and
// the lookup of a guest address.
#pragma once

#include <cstdint>

#include "guest_abi.h"

inline constexpr uint64_t kProcessExitSentinel = 0xFFFFFFFFFFFFF000ull;
inline constexpr uint64_t kThreadExitSentinel = 0xFFFFFFFFFFFFE000ull;

void rt_host_svc(GuestContext* context, uint32_t immediate);
void rt_host_jump(GuestContext* context, uint64_t target);
// A jump from a site of lifted code with a slot: as rt_host_jump, and the
// target's function kept in *slot where nothing needs to see each jump to it.
void rt_host_jump_slot(GuestContext* context, uint64_t target, const RtFunc** slot);
[[noreturn]] void rt_host_break(GuestContext* context, uint32_t immediate, uint64_t pc);
void (*rt_host_lookup(uint64_t target))(GuestContext*);
