// A channel whose subchannel 0 is bound to the 3D engine and subchannel 1 to
// the compute engine, over the command fixture's GPU memory and recording
// rasterizer; helpers that write macros and call them, and an assembler
// for macro instructions.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "log_capture.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/kepler_compute.h"
#include "video_core/engines/maxwell_3d.h"

namespace EnginesFixture {

using CommandFixture::Words;
using Strings = std::vector<std::string>;

struct EngineWorld : CommandFixture::World {
    EngineWorld() {
        Run(Words{}.Inc(0, 0x0, {0xB197}).Inc(1, 0x0, {0xB1C0}));
        rasterizer->Take();
        LogCapture::Take();
    }

    Tegra::Engines::Maxwell3D& M() { return *Payload().maxwell_3d; }
    // Runs the words and stores what they left in the engines' sinks.
    void RunAndStore(const Words& words) {
        Run(words);
        M().ConsumeSinkImpl(system);
        Compute().ConsumeSinkImpl(system);
    }
    Tegra::Engines::KeplerCompute& Compute() { return *Payload().kepler_compute; }
    u32 Reg(u32 method) { return M().regs.Get(method); }
    const Tegra::Engines::Maxwell3D::DrawManager::DrawState& Draw() { return M().draw_manager->GetDrawState(); }

    // Rasterizer calls, without the command processor's own.
    Strings Calls() {
        Strings calls = rasterizer->Take();
        std::erase_if(calls, [](const std::string& call) {
            return call.starts_with("ReleaseFences") || call.starts_with("FlushRegion") ||
                   call.starts_with("InvalidateRegion") || call.starts_with("OnCacheInvalidation");
        });
        return calls;
    }
};

// Code at a start address, bound to a macro slot.
inline Words& UploadMacro(Words& words, u32 start, const std::vector<u32>& code, u32 slot) {
    words.Inc(0, 0x45, {start});
    if (!code.empty()) {
        words.NonInc(0, 0x46, code);
    }
    return words.Inc(0, 0x47, {slot, start});
}

// A call of the macro in a slot: the first argument to its even method,
// the others to the odd one.
inline Words& CallMacro(Words& words, u32 slot, const std::vector<u32>& args) {
    return words.Method(CommandFixture::IncrementOnce, 0, 0xE00 + 2 * slot, args);
}

// ---- Macro instructions ----
namespace Asm {

enum Result : u32 { FetchOnly, Move, MoveSetMethod, FetchSend, MoveSend, FetchSetMethod, MoveSetMethodFetchSend,
                    MoveSetMethodSendField };
enum AluOp : u32 { Add = 0, AddWithCarry = 1, Sub = 2, SubWithBorrow = 3, Xor = 8, Or = 9, And = 10, AndNot = 11,
                   Nand = 12 };

constexpr u32 kExit = 1U << 7;

constexpr u32 Alu(AluOp op, Result result, u32 dst, u32 a, u32 b) {
    return 0U | result << 4 | dst << 8 | a << 11 | b << 14 | static_cast<u32>(op) << 17;
}
constexpr u32 AddImm(Result result, u32 dst, u32 a, s32 imm) {
    return 1U | result << 4 | dst << 8 | a << 11 | (static_cast<u32>(imm) & 0x3FFFF) << 14;
}
constexpr u32 Insert(Result result, u32 dst, u32 a, u32 b, u32 src_bit, u32 size, u32 dst_bit) {
    return 2U | result << 4 | dst << 8 | a << 11 | b << 14 | src_bit << 17 | size << 22 | dst_bit << 27;
}
constexpr u32 ExtractAtRegister(Result result, u32 dst, u32 a, u32 b, u32 size, u32 dst_bit) {
    return 3U | result << 4 | dst << 8 | a << 11 | b << 14 | size << 22 | dst_bit << 27;
}
constexpr u32 ExtractShift(Result result, u32 dst, u32 a, u32 b, u32 src_bit, u32 size) {
    return 4U | result << 4 | dst << 8 | a << 11 | b << 14 | src_bit << 17 | size << 22;
}
constexpr u32 Read(u32 dst, u32 a, s32 imm) {
    return 5U | Move << 4 | dst << 8 | a << 11 | (static_cast<u32>(imm) & 0x3FFFF) << 14;
}
constexpr u32 Branch(u32 a, bool if_not_zero, bool annul, s32 imm) {
    return 7U | (if_not_zero ? 1U : 0U) << 4 | (annul ? 1U : 0U) << 5 | a << 11 | (static_cast<u32>(imm) & 0x3FFFF) << 14;
}
constexpr u32 Nop() {
    return AddImm(Move, 0, 0, 0);
}
// Sets the send address to a method with an increment.
constexpr u32 SetMethod(u32 method, u32 increment = 0) {
    return AddImm(MoveSetMethod, 0, 0, static_cast<s32>(method | increment << 12));
}

} // namespace Asm
} // namespace EnginesFixture
