/*
 * Runs known guest macros as C++ programs that work straight on the Maxwell3D registers, the draw
 * manager and the rasterizer. MakeHLEProgram turns a code hash into a place in kHLEMacroHashes and
 * builds the program from the factory at the same place in Factories. The indirect draw programs
 * hand over the guest address of their arguments where they can, and otherwise go to a Fallback
 * that refreshes the arguments and draws from their values. Base registers and replacements set
 * for a draw are put back before Execute returns, since later draws share the same 3D engine.
 */
#include "video_core/macro/macro_hle.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "common/assert.h"
#include "video_core/dirty_flags.h"
#include "video_core/engines/draw_manager.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/macro/macro.h"
#include "video_core/rasterizer_interface.h"

namespace Tegra {
namespace {

using Engines::Maxwell3D;
using Regs = Maxwell3D::Regs;
using ReplacementType = Maxwell3D::HLEReplacementAttributeType;

// Offsets in const buffer 0 that the built-in draws supply themselves.
constexpr u32 kBaseVertexOffset = 0x640;
constexpr u32 kBaseInstanceOffset = 0x644;
constexpr u32 kDrawIndexOffset = 0x648;
// Register with the instance mask the indirect draws apply (scratch 27).
constexpr u32 kInstanceMaskRegister = Regs::Scratch + 27;
// Words of the shared zero array of the const-buffer clears.
constexpr u32 kZeroWords = 0x7000;
// Words the memory clear uploads at a time.
constexpr u32 kClearChunkWords = 0x4000;

// Topologies the indirect forms may draw: all but quads, quad strips,
// polygons (7-9) and codes above 14.
constexpr bool IsTopologySafe(u32 topology) {
    return topology <= 6 || (topology >= 10 && topology <= 14);
}

// Shared base of the built-in programs. It holds a reference to the 3D engine, which therefore has
// to outlive the cached programs.
class HLEMacroImpl : public CachedMacro {
public:
    explicit HLEMacroImpl(Maxwell3D& maxwell3d_) : maxwell3d{maxwell3d_} {}

protected:
    // Parameter i, 0 when the call has fewer: the count is the guest's.
    static u32 Param(const std::vector<u32>& parameters, std::size_t i) {
        return i < parameters.size() ? parameters[i] : 0;
    }
    // Has to run before argument values are used for the work, because a set macro_args_dirty
    // means the values in the parameter vector may be out of date. The fallbacks call it first and
    // read their parameters afterwards.
    void Refresh() {
        if (maxwell3d.macro_args_dirty) {
            maxwell3d.RefreshParametersImpl();
        }
    }
    Maxwell3D::DrawManager& Draws() { return *maxwell3d.draw_manager; }
    // Empties the whole replacement table, not just the offsets one program set. Left out after a
    // draw, the replacements would still apply to draws that have nothing to do with the macro.
    void HLEReplacementOff() {
        maxwell3d.in_hle_macro = 0;
        maxwell3d.hle_replacements.clear();
    }
    void Replace(u32 offset, ReplacementType type) {
        maxwell3d.SetHLEReplacementAttributeType(0, offset, type);
    }
    void RaiseIndexBufferDirty() { maxwell3d.dirty.flags.set(VideoCommon::Dirty::IndexBuffer); }

    Maxwell3D& maxwell3d;
};

class HLE_DrawArraysIndirect final : public HLEMacroImpl {
public:
    HLE_DrawArraysIndirect(Maxwell3D& maxwell3d_, bool extended_) : HLEMacroImpl{maxwell3d_}, extended{extended_} {}

    void Execute(const std::vector<u32>& parameters, u32) override {
        const u32 topology = Param(parameters, 0);
        // The indirect form reads its command from guest memory, so it is taken only while the
        // arguments are still marked dirty. With the mark clear, the values in the vector are
        // current and the draw is made from them directly.
        if (!maxwell3d.macro_args_dirty || !IsTopologySafe(topology)) {
            Fallback(parameters);
            return;
        }
        auto& params = Draws().GetIndirectParams();
        // 16 bytes are one command of four words: vertex count, instance count, first vertex and
        // base instance, the same words Fallback reads as parameters 1 to 4.
        params = {false, false, false, 0, maxwell3d.MacroArgAddress(1), 16, 1, 0};
        if (extended) {
            maxwell3d.in_hle_macro = 1;
            // In this non-indexed draw the offset 0x640 receives the base instance; the indexed
            // programs put the base vertex there.
            Replace(kBaseVertexOffset, ReplacementType::BaseInstance);
        }
        Draws().DrawArrayIndirect(topology);
        if (extended) {
            HLEReplacementOff();
        }
    }

private:
    void Fallback(const std::vector<u32>& parameters) {
        Refresh();
        const u32 topology = Param(parameters, 0);
        const u32 vertex_count = Param(parameters, 1);
        // The mask register can switch instances off: a mask of 0 leaves 0 instances, whatever
        // count the macro was given.
        const u32 instances = maxwell3d.GetRegisterValue(kInstanceMaskRegister) & Param(parameters, 2);
        const u32 vertex_first = Param(parameters, 3);
        const u32 base_instance = Param(parameters, 4);
        // The range test applies just to topologies the indirect form refuses. With topology 7,
        // first vertex 4 and count 8, at least 12 current vertices are needed. The sum is made in
        // 64 bits, so 0xFFFFFFFF plus 2 cannot wrap round to 1 and pass.
        if (!IsTopologySafe(topology) &&
            u64{maxwell3d.GetMaxCurrentVertices()} < u64{vertex_first} + vertex_count) {
            ASSERT_MSG(false, "false && \"Faulty draw!\"");
        } else {
            if (extended) {
                maxwell3d.SetRegister(Regs::BaseInstance, base_instance);
                maxwell3d.in_hle_macro = 1;
                Replace(kBaseVertexOffset, ReplacementType::BaseInstance);
            }
            Draws().DrawArray(topology, vertex_first, vertex_count, base_instance, instances);
            if (extended) {
                maxwell3d.SetRegister(Regs::BaseInstance, 0);
            }
        }
        // Outside the branches on purpose: the replacement state is cleared whether the draw was
        // made or refused.
        if (extended) {
            HLEReplacementOff();
        }
    }

    bool extended;
};

class HLE_DrawIndexedIndirect final : public HLEMacroImpl {
public:
    HLE_DrawIndexedIndirect(Maxwell3D& maxwell3d_, bool extended_) : HLEMacroImpl{maxwell3d_}, extended{extended_} {}

    void Execute(const std::vector<u32>& parameters, u32) override {
        const u32 topology = Param(parameters, 0);
        if (!maxwell3d.macro_args_dirty || !IsTopologySafe(topology)) {
            Fallback(parameters);
            return;
        }
        const u64 bound = maxwell3d.EstimateIndexBufferSize();
        // The bases must be in the registers, and the replacements in place, before the draw is
        // issued; ClearBases undoes both afterwards.
        SetBases(Param(parameters, 4), Param(parameters, 5));
        auto& params = Draws().GetIndirectParams();
        // 20 bytes are one indexed command of five words, the ones Fallback reads as parameters 1
        // to 5.
        params = {false, true, false, 0, maxwell3d.MacroArgAddress(1), 20, 1, 0};
        // The estimate is 64 bits wide and the draw takes 32. It is clamped because a plain cast
        // would drop the high bits: 0x100000010 would become 16.
        Draws().DrawIndexedIndirect(topology, 0, static_cast<u32>(std::min<u64>(bound, 0xFFFFFFFF)));
        ClearBases();
    }

private:
    void Fallback(const std::vector<u32>& parameters) {
        Refresh();
        const u32 instances = maxwell3d.GetRegisterValue(kInstanceMaskRegister) & Param(parameters, 2);
        const u32 base_vertex = Param(parameters, 4);
        const u32 base_instance = Param(parameters, 5);
        SetBases(base_vertex, base_instance);
        // DrawIndex takes the first index before the index count, while the command stores the
        // count first, hence parameter 3 ahead of parameter 1.
        Draws().DrawIndex(Param(parameters, 0), Param(parameters, 3), Param(parameters, 1), base_vertex,
                          base_instance, instances);
        ClearBases();
    }

    // Registers 0x446, 0x50D and 0x50E for the draw, with the replacements
    // of the extended form.
    void SetBases(u32 base_vertex, u32 base_instance) {
        maxwell3d.SetRegister(Regs::VertexIdBase, base_vertex);
        maxwell3d.SetRegister(Regs::BaseVertex, base_vertex);
        maxwell3d.SetRegister(Regs::BaseInstance, base_instance);
        RaiseIndexBufferDirty();
        if (extended) {
            maxwell3d.in_hle_macro = 1;
            Replace(kBaseVertexOffset, ReplacementType::BaseVertex);
            Replace(kBaseInstanceOffset, ReplacementType::BaseInstance);
        }
    }
    void ClearBases() {
        maxwell3d.SetRegister(Regs::VertexIdBase, 0);
        maxwell3d.SetRegister(Regs::BaseVertex, 0);
        maxwell3d.SetRegister(Regs::BaseInstance, 0);
        if (extended) {
            HLEReplacementOff();
        }
    }

    bool extended;
};

// Draws a run of indexed commands that share one topology. Parameters 0 and 1 bound the run as
// start and end, 2 is the topology, 3 the extra words per command and 4 the draw count; the
// commands begin at parameter 5. Execute passes the addresses of the count and the commands to a
// single indirect draw, while Fallback walks the commands and draws them one by one.
class HLE_MultiDrawIndexedIndirectCount final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        const u32 topology = Param(parameters, 2);
        if (!IsTopologySafe(topology)) {
            Fallback(parameters);
            return;
        }
        const u32 start = Param(parameters, 0);
        const u32 end = Param(parameters, 1);
        // An empty or reversed range ends here, which also keeps the unsigned end - start below
        // from wrapping.
        if (start >= end) {
            return;
        }
        const u64 draws = end - start;
        // Bytes from one command to the next: five words plus the extra ones. With parameter 3
        // equal to 3 the stride is 32, and a range of 2 to 10 gives 8 draws and a buffer of 256
        // bytes. The product is made in 64 bits because parameter 3 is the guest's.
        const u64 stride = 4 * u64{Param(parameters, 3)} + 20;
        const u64 bound = maxwell3d.EstimateIndexBufferSize();
        RaiseIndexBufferDirty();
        auto& params = Draws().GetIndirectParams();
        params = {false,
                  true,
                  true,
                  maxwell3d.MacroArgAddress(4),
                  maxwell3d.MacroArgAddress(5),
                  stride * draws,
                  draws,
                  stride};
        maxwell3d.in_hle_macro = 1;
        Replace(kBaseVertexOffset, ReplacementType::BaseVertex);
        Replace(kBaseInstanceOffset, ReplacementType::BaseInstance);
        Replace(kDrawIndexOffset, ReplacementType::DrawID);
        Draws().DrawIndexedIndirect(topology, 0, static_cast<u32>(std::min<u64>(bound, 0xFFFFFFFF)));
        HLEReplacementOff();
    }

private:
    void Fallback(const std::vector<u32>& parameters) {
        Refresh();
        const u32 start = Param(parameters, 0);
        const u32 end = Param(parameters, 1);
        const u32 topology = Param(parameters, 2);
        const u64 command_words = 5 + u64{Param(parameters, 3)};
        if (start < end) {
            // The draw count caps the range. Start 2, end 10 and a count of 3 give last = 5, so
            // draws 2, 3 and 4 are made; a count of 0 draws nothing.
            const u64 last = u64{start} + std::min(end - start, Param(parameters, 4));
            for (u64 i = start; i < last; ++i) {
                // Commands past the parameters read as zeros.
                const u64 base = 5 + i * command_words;
                // The index is 64 bits wide, so a huge stride or draw number ends past the vector
                // and reads 0 instead of wrapping back into it. With 8 words per command, draw 2
                // starts at parameter 21.
                const auto word = [&](u64 k) {
                    return base + k < parameters.size() ? parameters[base + k] : 0;
                };
                maxwell3d.in_hle_macro = 1;
                maxwell3d.SetRegister(Regs::VertexIdBase, word(3));
                Replace(kBaseVertexOffset, ReplacementType::BaseVertex);
                Replace(kBaseInstanceOffset, ReplacementType::BaseInstance);
                // Writes the draw's number at offset 0x648 through the const buffer registers. The
                // offset goes first, since it says where the data word lands. The indirect form
                // supplies the same number as the DrawID replacement.
                maxwell3d.CallMethod(Regs::ConstBufferOffset, kDrawIndexOffset, true);
                maxwell3d.CallMethod(Regs::ConstBufferData, static_cast<u32>(i), true);
                RaiseIndexBufferDirty();
                // Words 0 to 4 are index count, instance count, first index, base vertex and base
                // instance.
                Draws().DrawIndex(topology, word(2), word(0), word(3), word(4), word(1));
            }
        }
        // Done for an empty range as well, so the base and the replacements end in the same state
        // on each path through Fallback.
        maxwell3d.SetRegister(Regs::VertexIdBase, 0);
        HLEReplacementOff();
    }
};

class HLE_MultiLayerClear final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        ASSERT_MSG(parameters.size() == 1, "parameters.size() == 1");
        const u32 clear = Param(parameters, 0);
        const u32 target = (clear >> 6) & 0xF;
        // The layer count is the low half of a register in the target's group of 16. A clear word
        // of 0x40 names target 1 and reads RenderTarget + 22. The target field has 4 bits, so the
        // remainder keeps the index within eight groups: 9 reads group 1.
        const u32 layers = maxwell3d.GetRegisterValue(Regs::RenderTarget + 16 * (target % 8) + 6) & 0xFFFF;
        ASSERT_MSG(((clear >> 10) & 0xFFFF) == 0, "clear_params.layer == 0");
        // The clear word is stored before Clear is called, which is handed nothing but the layer
        // count.
        maxwell3d.SetRegister(Regs::ClearSurface, clear);
        Draws().Clear(layers);
    }
};

class HLE_C713C83D8F63CCF3 final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        // The scratch register holds the buffer address shifted right by 8. A value of 0x12345678
        // splits into high 0x12 and low 0x34567800, the address 0x1234567800.
        const u32 value = maxwell3d.GetRegisterValue(Regs::Scratch + 24);
        maxwell3d.SetRegister(Regs::ConstBufferSize, 0x7000);
        maxwell3d.SetRegister(Regs::ConstBufferAddressHigh, value >> 24);
        maxwell3d.SetRegister(Regs::ConstBufferAddressLow, value << 8);
        // Turns a word index into a byte offset: 3 becomes 12.
        maxwell3d.SetRegister(Regs::ConstBufferOffset, Param(parameters, 0) << 2);
    }
};

class HLE_D7333D26E0A93EDE final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        const u32 index = Param(parameters, 0);
        // Address and size sit in two parallel runs of scratch registers: index 1 reads 43 and 48.
        // The address is stored shifted right by 8. Indices 0 to 4 keep the two runs apart.
        const u32 address = ScratchAt(42, index);
        const u32 size = ScratchAt(47, index);
        maxwell3d.SetRegister(Regs::ConstBufferSize, size);
        maxwell3d.SetRegister(Regs::ConstBufferAddressHigh, address >> 24);
        maxwell3d.SetRegister(Regs::ConstBufferAddressLow, address << 8);
    }

private:
    // Scratch register first + index; past the 256 scratch registers, 0.
    u32 ScratchAt(u32 first, u32 index) const {
        // Added in 64 bits, since the index is the guest's: 0xFFFFFFFF + 42 would wrap to slot 41
        // in 32 bits and read an unrelated register.
        const u64 slot = u64{first} + index;
        return slot < 256 ? maxwell3d.GetRegisterValue(Regs::Scratch + static_cast<u32>(slot)) : 0;
    }
};

// Binds a shader program and its const buffer unless the program is already current. Scratch 28 +
// index remembers the bound program id and 34 + index its offset, so these registers act as the
// cache that Execute checks.
class HLE_BindShader final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        const u32 program = Param(parameters, 0);
        const u32 program_id = Param(parameters, 1);
        // scratch 28 + p0 and 34 + p0 must stay inside the 256 scratch
        // registers, the bind group inside the five stages.
        if (u64{program} + 34 >= 256) {
            ASSERT_MSG(false, "Shader program index {} is out of range", program);
            return;
        }
        // A repeated bind leaves before anything is written, so neither the shaders are marked
        // dirty nor the const buffer is bound again.
        if (maxwell3d.GetRegisterValue(Regs::Scratch + 28 + program) == program_id) {
            return;
        }
        const u32 offset = Param(parameters, 2);
        const u32 address = Param(parameters, 4);
        // Program registers come in groups of 16, and the mask keeps the group below 16: index 1
        // writes Program + 17.
        maxwell3d.SetRegister(Regs::Program + 16 * (program & 15) + 1, offset);
        maxwell3d.dirty.flags.set(VideoCommon::Dirty::Shaders);
        maxwell3d.SetRegister(Regs::Scratch + 28 + program, program_id);
        maxwell3d.SetRegister(Regs::Scratch + 34 + program, offset);
        maxwell3d.SetRegister(Regs::ConstBufferSize, 0x10000);
        maxwell3d.SetRegister(Regs::ConstBufferAddressLow, address << 8);
        maxwell3d.SetRegister(Regs::ConstBufferAddressHigh, address >> 24);
        const u32 group = Param(parameters, 3) & 0x7F;
        if (group >= Regs::NUM_SHADER_STAGES) {
            ASSERT_MSG(false, "Bind group {} is outside the shader stages", group);
            return;
        }
        maxwell3d.SetRegister(Regs::BindGroup + 8 * group + 4, 0x11);
        // Comes last because it is given just the group: the buffer's size and address have to be
        // in the registers already.
        maxwell3d.ProcessCBBind(group);
    }
};

class HLE_SetRasterBoundingBox final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        const u32 scratch = maxwell3d.GetRegisterValue(Regs::ConservativeRasterEnable) &
                            maxwell3d.GetRegisterValue(Regs::Scratch + 52);
        // Bits 4 to 11 of the argument are replaced by the low byte of the masked scratch value
        // and the rest is kept. An argument of 0x1231 with a scratch value of 2 gives 0x1001 |
        // 0x20 = 0x1021. If either register is 0, the field becomes 0.
        maxwell3d.SetRegister(Regs::RasterBoundingBox, (Param(parameters, 0) & ~0xFF0U) | ((scratch & 0xFF) << 4));
    }
};

// Zeroes a const buffer from its start. The size differs between the two macros that use this
// class and is fixed by the factory.
class HLE_ClearConstBuffer final : public HLEMacroImpl {
public:
    HLE_ClearConstBuffer(Maxwell3D& maxwell3d_, u32 size_) : HLEMacroImpl{maxwell3d_}, size{size_} {}

    void Execute(const std::vector<u32>& parameters, u32) override {
        // Built at the first run and shared by both sizes; it is const, so the words stay zero.
        static const std::vector<u32> zeros(kZeroWords, 0);
        Refresh();
        maxwell3d.SetRegister(Regs::ConstBufferSize, size);
        maxwell3d.SetRegister(Regs::ConstBufferAddressHigh, Param(parameters, 0));
        maxwell3d.SetRegister(Regs::ConstBufferAddressLow, Param(parameters, 1));
        maxwell3d.SetRegister(Regs::ConstBufferOffset, 0);
        // The count is the guest's: no more words than the zero array holds.
        const u64 words = std::min<u64>(4 * u64{Param(parameters, 2)}, kZeroWords);
        maxwell3d.ProcessCBMultiData(zeros.data(), static_cast<u32>(words));
    }

private:
    u32 size;
};

// Clears guest memory through the engine's inline upload. Parameters 0 and 1 are the high and low
// half of the address and 2 is the size in bytes; a size of 0 uploads nothing.
class HLE_ClearMemory final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    // The size is the guest's: the zeros are uploaded in pieces of at most
    // kClearChunkWords words from one buffer of that size.
    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        const u32 bytes = Param(parameters, 2);
        // A size that is not a whole number of words ends in a last, partly
        // used word, so every byte asked for is cleared.
        const u32 words = static_cast<u32>((u64{bytes} + 3) / 4);
        const u32 buffer_words = std::min(words, kClearChunkWords);
        // The buffer grows to the largest piece needed so far and is kept for later runs. It is
        // written by resize alone, so its contents are zeros throughout.
        if (zero_memory.size() < buffer_words) {
            zero_memory.resize(buffer_words, 0);
        }
        u64 address = u64{Param(parameters, 0)} << 32 | Param(parameters, 1);
        u32 done = 0;
        while (done < words) {
            const u32 piece = std::min(words - done, kClearChunkWords);
            // The last piece's line ends at the last byte asked for.
            const u32 line_bytes = done + piece == words ? bytes - done * 4 : piece * 4;
            UploadZeros(address, line_bytes, piece);
            address += u64{piece} * 4;
            done += piece;
        }
    }

private:
    // Uploads one line of zeros. zero_memory must hold at least the given number of words, which
    // Execute ensures by sizing it first. Line length, line count and address go in before the
    // launch, and the data follows it.
    void UploadZeros(u64 address, u32 line_bytes, u32 words) {
        maxwell3d.SetRegister(Regs::UploadRegisters, line_bytes);
        maxwell3d.SetRegister(Regs::UploadRegisters + 1, 1);
        maxwell3d.SetRegister(Regs::UploadRegisters + 2, static_cast<u32>(address >> 32));
        maxwell3d.SetRegister(Regs::UploadRegisters + 3, static_cast<u32>(address));
        maxwell3d.CallMethod(Regs::UploadLaunch, 0x1011, true);
        maxwell3d.CallMultiMethod(Regs::UploadData, zero_memory.data(), words, words);
    }

    std::vector<u32> zero_memory;
};

class HLE_TransformFeedbackSetup final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        Refresh();
        maxwell3d.SetRegister(Regs::XfbEnable, 1);
        for (u32 i = 0; i < 4; ++i) {
            // Clears one register in each of the four buffer groups, which lie 8 registers apart.
            maxwell3d.SetRegister(Regs::XfbBuffer + 8 * i + 4, 0);
        }
        maxwell3d.SetRegister(Regs::UploadRegisters, 4);
        maxwell3d.SetRegister(Regs::UploadRegisters + 1, 1);
        maxwell3d.SetRegister(Regs::UploadRegisters + 2, Param(parameters, 0));
        maxwell3d.SetRegister(Regs::UploadRegisters + 3, Param(parameters, 1));
        maxwell3d.CallMethod(Regs::UploadLaunch, 0x1011, true);
        // One word, the 4 bytes announced above, goes to the address in parameters 0 and 1. The
        // launch has to come before it.
        maxwell3d.CallMethod(Regs::UploadData, maxwell3d.GetRegisterValue(Regs::XfbControl + 2), true);
        if (maxwell3d.rasterizer != nullptr) {
            const u64 address = u64{maxwell3d.GetRegisterValue(Regs::UploadRegisters + 2)} << 32 |
                                maxwell3d.GetRegisterValue(Regs::UploadRegisters + 3);
            // Tells the rasterizer which address was just written, read back from the upload
            // registers; without a rasterizer the upload still happens.
            maxwell3d.rasterizer->RegisterTransformFeedback(address);
        }
    }
};

// Draws as many vertices as a byte count covers. Parameter 0 carries the topology in its low 16
// bits, 1 is the stride and 2 the byte count. If the rasterizer can draw from transform feedback,
// it gets the address of the count; otherwise Fallback does the division here.
class HLE_DrawIndirectByteCount final : public HLEMacroImpl {
public:
    using HLEMacroImpl::HLEMacroImpl;

    void Execute(const std::vector<u32>& parameters, u32) override {
        if (maxwell3d.rasterizer == nullptr || !maxwell3d.rasterizer->HasDrawTransformFeedback()) {
            Fallback(parameters);
            return;
        }
        auto& params = Draws().GetIndirectParams();
        params = {true, false, false, 0, maxwell3d.MacroArgAddress(2), 4, 1, Param(parameters, 1)};
        SetRegisters(parameters);
        Draws().DrawArrayIndirect(Param(parameters, 0) & 0xFFFF);
    }

private:
    void Fallback(const std::vector<u32>& parameters) {
        Refresh();
        SetRegisters(parameters);
        // A zero stride has no vertex count: nothing is drawn.
        const u32 stride = Param(parameters, 1);
        // Rounds down, so an incomplete last vertex is dropped: 100 bytes at a stride of 12 give 8
        // vertices.
        const u32 vertices = stride == 0 ? 0 : Param(parameters, 2) / stride;
        Draws().DrawArray(Param(parameters, 0) & 0xFFFF, 0, vertices, 0, 1);
    }
    void SetRegisters(const std::vector<u32>& parameters) {
        maxwell3d.SetRegister(Regs::DrawBegin, Param(parameters, 0));
        maxwell3d.SetRegister(Regs::AutoDrawStride, Param(parameters, 1));
        maxwell3d.SetRegister(Regs::AutoDrawByteCount, Param(parameters, 2));
    }
};

using Factory = std::function<std::unique_ptr<CachedMacro>(Maxwell3D&)>;

template <typename T, typename... Args>
Factory Make(Args... args) {
    // The arguments are captured by value because the factory outlives this call; the engine is
    // passed in when a program is built.
    return [=](Maxwell3D& maxwell3d) { return std::make_unique<T>(maxwell3d, args...); };
}

// The programs of kHLEMacroHashes, in its order.
const std::array<Factory, 15>& Factories() {
    static const std::array<Factory, 15> factories{
        Make<HLE_DrawArraysIndirect>(false),
        Make<HLE_DrawArraysIndirect>(true),
        Make<HLE_DrawIndexedIndirect>(false),
        Make<HLE_DrawIndexedIndirect>(true),
        Make<HLE_MultiDrawIndexedIndirectCount>(),
        Make<HLE_MultiLayerClear>(),
        Make<HLE_C713C83D8F63CCF3>(),
        Make<HLE_D7333D26E0A93EDE>(),
        Make<HLE_BindShader>(),
        Make<HLE_SetRasterBoundingBox>(),
        Make<HLE_ClearConstBuffer>(u32{0x5F00}),
        Make<HLE_ClearConstBuffer>(u32{0x7000}),
        Make<HLE_ClearMemory>(),
        Make<HLE_TransformFeedbackSetup>(),
        Make<HLE_DrawIndirectByteCount>(),
    };
    return factories;
}

} // namespace

// The position is the link to Factories, so an entry has to be added, moved or removed in both
// arrays together. A place without a factory would hold an empty std::function, which throws when
// called.
const std::array<u64, 15> kHLEMacroHashes{
    0x0D61FC9FAAC9FCADULL, 0x8A4D173EB99A8603ULL, 0x771BB18C62444DA0ULL, 0x0217920100488FF7ULL,
    0x3F5E74B9C9A50164ULL, 0xEAD26C3E2109B06BULL, 0xC713C83D8F63CCF3ULL, 0xD7333D26E0A93EDEULL,
    0xEB29B2A09AA06D38ULL, 0xDB1341DBEB4C8AF7ULL, 0x6C97861D891EDF7EULL, 0xD246FDDF3A6173D7ULL,
    0xEE4D0004BEC8ECF4ULL, 0xFC0CF27F5FFAA661ULL, 0xB5F74EDB717278ECULL,
};

// An unknown hash gives null, which MacroEngine::Run takes as the sign to interpret the code
// instead.
std::unique_ptr<CachedMacro> MakeHLEProgram(u64 hash, Maxwell3D& maxwell3d) {
    const auto it = std::ranges::find(kHLEMacroHashes, hash);
    if (it == kHLEMacroHashes.end()) {
        return nullptr;
    }
    return Factories()[static_cast<std::size_t>(it - kHLEMacroHashes.begin())](maxwell3d);
}

} // namespace Tegra
