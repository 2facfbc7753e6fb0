// A GPU channel as far as the renderer's state tracking sees it: the 3D
// engine's dirty state. Each write to 3D register r marks dirty the flag
// in entry r of both dirty tables (entry 0 marks nothing).
#pragma once

#include <array>
#include <bitset>

#include "common/common_types.h"

namespace Tegra::Control {

// Register indices of the 3D engine (method offset / 4).
constexpr std::size_t NUM_3D_REGISTERS = 0xE00;
constexpr std::size_t NUM_DIRTY_FLAGS = 256;

using DirtyFlags = std::bitset<NUM_DIRTY_FLAGS>;
using DirtyTable = std::array<u8, NUM_3D_REGISTERS>;
using DirtyTables = std::array<DirtyTable, 2>;

struct Maxwell3DDirtyState {
    DirtyFlags flags;
    DirtyTables tables{};

    // What the 3D engine does on every register write.
    void OnRegisterWrite(std::size_t reg) {
        for (const DirtyTable& table : tables) {
            if (const u8 flag = table[reg]; flag != 0) {
                flags.set(flag);
            }
        }
    }
};

struct ChannelState {
    Maxwell3DDirtyState maxwell_3d_dirty;
};

} // namespace Tegra::Control
