// The 3D engine's register file as the renderer's pipeline state reads it:
// 32-bit words addressed by word index, the channel's dirty flags that
// register writes set, and the draw state of the draw being issued.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "common/assert.h"
#include "common/common_types.h"
#include "video_core/control/channel_state.h"

namespace Tegra::Engines {

class Maxwell3DRegisters {
public:
    static constexpr std::size_t NUM_REGS = Control::NUM_3D_REGISTERS;

    explicit Maxwell3DRegisters(Control::Maxwell3DDirtyState& dirty_) : dirty{dirty_} {}

    u32 Get(std::size_t word) const {
        return word < NUM_REGS ? regs[word] : 0;
    }
    float GetFloat(std::size_t word) const {
        return std::bit_cast<float>(Get(word));
    }
    // A method write: stores the word and marks its dirty flags. A word
    // outside the register file is reported and dropped.
    void Write(std::size_t word, u32 value) {
        if (word >= NUM_REGS) {
            ASSERT_MSG(false, "3D register {:#x} outside the register file", word);
            return;
        }
        regs[word] = value;
        dirty.OnRegisterWrite(word);
    }
    void WriteFloat(std::size_t word, float value) {
        Write(word, std::bit_cast<u32>(value));
    }

    // The words themselves, for records that overlay them (upload state).
    u32* Data() {
        return regs.data();
    }

    Control::DirtyFlags& Flags() {
        return dirty.flags;
    }
    const Control::DirtyFlags& Flags() const {
        return dirty.flags;
    }

    // Primitive topology code (0-14) of the current draw.
    u32 draw_topology = 0;
    // 1 while a high-level replacement of a guest macro issues draws.
    u32 engine_hint = 0;

private:
    std::array<u32, NUM_REGS> regs{};
    Control::Maxwell3DDirtyState& dirty;
};

} // namespace Tegra::Engines
