// Bind commands: recorded by the entry points, walked from the handle as
// a submission walks it, and applied to a test-owned render state. The
// edge cases as one table; state carried from one handle to the next;
// payloads the game corrupts after recording.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "../../sanitizer.h"
#include "../bench.h"
#include "nvn/object.h"
#include "nvn/objects/render_state.h"
#include "nvn/services.h"
#include "../recording.h"
#include "../submit.h"

namespace {

using nvn_test::Alloc;
using nvn_test::Call;
using nvn_test::HexU64;
using nvn_test::Read;
using rt::nvn::RenderState;

using Recorder = std::function<void(uint64_t cb)>;
using Check = std::function<void(const RenderState& state, const nvn_test::Recorder& rec)>;

// `at` is a byte offset, not a word index: a storage buffer bound on stage 2, slot 15, is looked
// up at 0x410 + 0xf0 = 0x500. The copy through memcpy needs no alignment, but nothing checks the
// range, so at + 8 must lie within the c0 data.
uint64_t C0Word64(const RenderState& s, uint32_t at) {
    uint64_t value = 0;
    std::memcpy(&value, s.graphics_c0.data() + at, sizeof value);
    return value;
}

// `order` is the index into c2, which is not the stage number the bind entry points take. The
// cases below pair stage 0 with order 0, stage 1 with 4, stage 2 with 3, stage 4 with 2 and
// compute stage 5 with 5. `at` is again in bytes: handles are 8 bytes each, with textures from
// 0x20, images from 0x120, separate textures from 0x168 and separate samplers from 0x568.
uint64_t C2Handle(const RenderState& s, uint32_t order, uint32_t at) {
    uint64_t value = 0;
    std::memcpy(&value, s.c2[order].data() + at, sizeof value);
    return value;
}

// A program object in guest memory with stages whose stage number is set
// and whose program size marks the program.
uint64_t MakeProgram(uint32_t stage_mask, uint32_t mark) {
    const uint64_t address = Alloc(64);
    // The host object is handed to PutHeader below and not deleted here. It has to outlive the
    // recording, because a compute bind copies its stage out of the program only at translation.
    auto* program = new rt::nvn::Program;
    program->stage_mask = stage_mask;
    for (uint32_t stage = 0; stage < 6; ++stage) {
        // The shift binds tighter than the `&`, so this tests bit `stage` of the mask: 0x1f & (1
        // << 5) is 0, and a 0x1f program gets stages 0 to 4 but no compute stage.
        if ((stage_mask & 1u << stage) == 0) continue;
        program->stages[stage].present = true;
        program->stages[stage].stage.stage = stage;
        program->stages[stage].stage.program_size = mark;
    }
    rt::nvn::PutHeader(address, rt::nvn::Type::program, program);
    return address;
}

// Reads back the mark MakeProgram stored as the program size. An absent slot gives 0, so a test
// has to use a nonzero mark to tell a bound stage from an empty one.
uint32_t StageMark(const rt::nvn::StageSlot& slot) {
    return slot.present ? slot.stage.program_size : 0;
}

class Binds : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        // The installation happens once per process, so calling it before each test costs nothing
        // more; the set-up lines it returns are not needed here.
        nvn_test::InstallLayer();
    }

    // A handle holding what `body` records.
    static uint64_t Recorded(const nvn_test::Recorder& rec, const Recorder& body) {
        // Begin, body and End have to run in this order on the same command buffer, as the handle
        // to submit is what EndRecording returns in x0. One recorder can be used for several
        // handles in turn.
        Call("nvnCommandBufferBeginRecording", {rec.cb});
        body(rec.cb);
        return Call("nvnCommandBufferEndRecording", {rec.cb});
    }

    // A fatal stop ends its process, so the body runs in a forked child and the parent goes on to
    // the next case. Both the exit code and the message are checked: a child that returns normally
    // gives 0, and one that stops for another reason lacks the expected line.
    static void ExpectFatal(const std::function<void()>& body, const std::string& line) {
        const auto run = nvn_test::InChild(body);
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("[rt] FATAL: " + line)) << run.Text();
    }
};

// One row of the table. At most one of the two fatal texts is set; with both empty the handle is
// submitted in this process and `check` is called, so it may be null only in a row that expects a
// stop.
struct BindCase {
    const char* what;
    Recorder record;
    std::string recording_fatal;   // the run stops while recording
    std::string translation_fatal; // the run stops at translation
    // Gets the recorder besides the state, so that a row can compare the raw record bytes as well
    // as their effect.
    Check check;
};

TEST_F(Binds, EdgeCases) {
    const uint64_t attribs = Alloc(64);
    // Sixteen words 0x100 to 0x10f that can be told apart. Read as attributes they are one entry
    // each; read as streams, two words make one 8-byte entry.
    for (uint32_t i = 0; i < 16; ++i) nvn_test::Write<uint32_t>(attribs + 4 * i, 0x100 + i);
    // Shared by two rows, one of which leaves target 9 in it, so each row starts by setting the
    // defaults again.
    const uint64_t blend = Alloc(8);
    // Has all six stages, so the bits passed to BindProgram alone decide which of them a row
    // binds.
    const uint64_t program = MakeProgram(0x3f, 0xaa);
    const BindCase cases[] = {
        {"texture handle with bit 32 set, fragment slot 3",
         [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 1, 3, 0x100000007}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder& rec) {
             // The record is a 2-byte op (0x18), a 2-byte size (0x0c, header included), the
             // handle's low word, a kind byte, the stage and a 16-bit slot. Handle bit 32 travels
             // in the slot's top bit: slot 3 becomes 0x8003, stored as 03 80. That is why a slot
             // of 0x8000 is refused while recording.
             EXPECT_EQ(nvn_test::Hex(rec.pool.storage, 12), "18 00 0c 00 07 00 00 00 00 01 03 80");
             EXPECT_EQ(s.bindings[1].textures[3], 0x100000007u);
             EXPECT_EQ(C2Handle(s, 4, 0x38), 0x100000007u);
         }},
        {"handle with bits 31 to 63 set comes back unchanged",
         [](uint64_t cb) { Call("nvnCommandBufferBindImage", {cb, 2, 7, 0xffffffff80000005}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder&) {
             // The record has room for the low word and one more bit, so the upper bits have to be
             // rebuilt from these. That works for this handle, where bits 31 to 63 are all set;
             // the next two rows hold handles whose upper bits don't follow that pattern, and they
             // stop at recording.
             EXPECT_EQ(s.bindings[2].images[7], 0xffffffff80000005u);
             EXPECT_EQ(C2Handle(s, 3, 0x120 + 8 * 7), 0xffffffff80000005u);
         }},
        {"handle with bit 33 set and bit 31 clear",
         [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 0, 1, 0x200000000}); },
         "nvn: bind of handle 0x200000000 (stage 0, slot 1): not an NVN handle the layer can keep", "", nullptr},
        {"handle with bit 31 set and bit 32 clear",
         [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 0, 1, 0xfffffffe80000000}); },
         "nvn: bind of handle 0xfffffffe80000000 (stage 0, slot 1): not an NVN handle the layer can keep", "",
         nullptr},
        {"handle stage 6", [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 6, 0, 1}); },
         "nvn: bind of handle 0x1 (stage 6, slot 0): not an NVN handle the layer can keep", "", nullptr},
        {"handle slot 0x8000", [](uint64_t cb) { Call("nvnCommandBufferBindSeparateSampler", {cb, 0, 0x8000, 1}); },
         "nvn: bind of handle 0x1 (stage 0, slot 32768): not an NVN handle the layer can keep", "", nullptr},
        {"texture slot 40 records and stops at translation",
         [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 0, 40, 1}); }, "",
         "nvn: bind: texture slot 40 out of range", nullptr},
        {"texture slot 31 is the last",
         [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 4, 31, 9}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder&) {
             EXPECT_EQ(s.bindings[4].textures[31], 9u);
             // 0x20 + 8 * 31 = 0x118, the last word before the image handles at 0x120; a slot 32
             // would land on image 0.
             EXPECT_EQ(C2Handle(s, 2, 0x20 + 8 * 31), 9u);
         }},
        {"separate texture slot 100 and 127",
         [](uint64_t cb) {
             // Both slots are beyond the 32 that plain textures have. Slot 127 ends at 0x168 + 8 *
             // 128 = 0x568, where the separate samplers begin, so it is the last that fits.
             Call("nvnCommandBufferBindSeparateTexture", {cb, 0, 100, 5});
             Call("nvnCommandBufferBindSeparateTexture", {cb, 0, 127, 6});
         },
         "", "",
         [](const RenderState& s, const nvn_test::Recorder&) {
             EXPECT_EQ(s.bindings[0].separate_textures[100], 5u);
             EXPECT_EQ(C2Handle(s, 0, 0x168 + 8 * 127), 6u);
         }},
        {"separate texture slot 128", [](uint64_t cb) { Call("nvnCommandBufferBindSeparateTexture", {cb, 0, 128, 5}); },
         "", "nvn: bind: separate texture slot 128 out of range", nullptr},
        {"separate sampler slot 32", [](uint64_t cb) { Call("nvnCommandBufferBindSeparateSampler", {cb, 1, 32, 5}); },
         "", "nvn: bind: separate sampler slot 32 out of range", nullptr},
        {"image slot 8", [](uint64_t cb) { Call("nvnCommandBufferBindImage", {cb, 1, 8, 5}); }, "",
         "nvn: bind: image slot 8 out of range", nullptr},
        {"compute handle: a control record, the compute image",
         [](uint64_t cb) { Call("nvnCommandBufferBindSeparateSampler", {cb, 5, 31, 0x77}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder& rec) {
             // Compute binds go to the control memory instead of the command memory: a word of
             // 0x80, then the same 12-byte record as for graphics. Here the kind byte is 2 for a
             // separate sampler, the stage 5 and the slot 0x1f.
             EXPECT_EQ(nvn_test::Hex(rec.control + 16, 16), "80 00 00 00 18 00 0c 00 77 00 00 00 02 05 1f 00");
             EXPECT_EQ(s.bindings[5].separate_samplers[31], 0x77u);
             EXPECT_EQ(C2Handle(s, 5, 0x568 + 8 * 31), 0x77u);
         }},
        {"storage buffer on compute: a control record, c0 untouched",
         [](uint64_t cb) { Call("nvnCommandBufferBindStorageBuffer", {cb, 5, 2, 0x9000, 0x40}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder& rec) {
             EXPECT_EQ(nvn_test::Hex(rec.control + 16, 8), "80 00 00 00 19 00 14 00");
             EXPECT_EQ(s.bindings[5].storage_buffers[2].address, 0x9000u);
             // Walks the first 0x7000 bytes of c0 in 8-byte words, leaving out the one at 0x610.
             // ASSERT leaves this lambda at the first nonzero word rather than reporting
             // thousands; the remaining rows still run.
             for (uint32_t at = 0; at < 0x7000; at += 8) {
                 if (at != 0x610) {
                     ASSERT_EQ(C0Word64(s, at), 0u) << at;
                 }
             }
         }},
        {"storage buffer on the geometry stage: c0 0x410 + 0x10 x slot",
         [](uint64_t cb) { Call("nvnCommandBufferBindStorageBuffer", {cb, 2, 15, 0x9000, 0x40}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder&) {
             // Each slot takes 16 bytes, the address first and the size 8 bytes later: slot 15 has
             // its address at 0x500 and its size at 0x508.
             EXPECT_EQ(C0Word64(s, 0x410 + 0x10 * 15), 0x9000u);
             EXPECT_EQ(C0Word64(s, 0x418 + 0x10 * 15), 0x40u);
             EXPECT_EQ(s.bindings[2].storage_buffers[15].size, 0x40u);
         }},
        {"storage buffer slot 16", [](uint64_t cb) { Call("nvnCommandBufferBindStorageBuffer", {cb, 0, 16, 1, 4}); },
         "", "nvn: bind: storage buffer slot 16 out of range", nullptr},
        {"uniform buffer slots 17 and 18",
         [](uint64_t cb) {
             // Slot 17 with the largest size that can be recorded has to pass first: the expected
             // stop names slot 18, so a refusal of this bind would fail the row. A size one
             // larger, 1 << 32, stops while recording in the next row.
             Call("nvnCommandBufferBindUniformBuffer", {cb, 4, 17, 0x8000, 0xffffffff});
             Call("nvnCommandBufferBindUniformBuffer", {cb, 4, 18, 0x8000, 16});
         },
         "", "nvn: bind: uniform buffer slot 18 out of range", nullptr},
        {"uniform buffer size 4 GiB", [](uint64_t cb) { Call("nvnCommandBufferBindUniformBuffer", {cb, 0, 0, 1, 1ull << 32}); },
         "nvn: buffer bind (stage 0 slot 0 size 0x100000000)", "", nullptr},
        {"buffer stage 6", [](uint64_t cb) { Call("nvnCommandBufferBindUniformBuffer", {cb, 6, 0, 1, 16}); },
         "nvn: buffer bind (stage 6 slot 0 size 0x10)", "", nullptr},
        {"buffer slot 0x10000", [](uint64_t cb) { Call("nvnCommandBufferBindStorageBuffer", {cb, 0, 0x10000, 1, 16}); },
         "nvn: buffer bind (stage 0 slot 65536 size 0x10)", "", nullptr},
        {"vertex buffers 15 and 16",
         [](uint64_t cb) {
             // The same pattern: buffer 15 is accepted, and the stop has to come from 16.
             Call("nvnCommandBufferBindVertexBuffer", {cb, 15, 0x7000, 0x30});
             Call("nvnCommandBufferBindVertexBuffer", {cb, 16, 0x7000, 0x30});
         },
         "", "nvn: bind: vertex buffer 16 out of range", nullptr},
        {"vertex attributes: -1 stops", [=](uint64_t cb) { Call("nvnCommandBufferBindVertexAttribState", {cb, ~0ull, attribs}); },
         "nvn: BindVertexAttribState with -1 attributes", "", nullptr},
        {"vertex streams: 17 stops", [=](uint64_t cb) { Call("nvnCommandBufferBindVertexStreamState", {cb, 17, attribs}); },
         "nvn: BindVertexStreamState with 17 streams", "", nullptr},
        {"vertex attributes: 16, then 0",
         [=](uint64_t cb) {
             Call("nvnCommandBufferBindVertexAttribState", {cb, 16, attribs});
             // With a count of 0 there is nothing to copy, so an address of 0 is accepted.
             Call("nvnCommandBufferBindVertexAttribState", {cb, 0, 0});
             Call("nvnCommandBufferBindVertexStreamState", {cb, 2, attribs});
         },
         "", "",
         [](const RenderState& s, const nvn_test::Recorder& rec) {
             // The first record takes 4 bytes of header, 4 of count and 16 * 4 of attributes, 72
             // in all, so the second starts at 72: op 0x12, size 8, count 0.
             EXPECT_EQ(nvn_test::Hex(rec.pool.storage + 72, 8), "12 00 08 00 00 00 00 00");
             EXPECT_EQ(s.vertex_attrib_count, 0u);
             EXPECT_EQ(s.vertex_attribs[15], 0x10fu); // entries beyond the count stay
             EXPECT_EQ(s.vertex_stream_count, 2u);
             // Stream 1 is words 2 and 3 of the array, 0x102 and 0x103, with the first in the low
             // half.
             EXPECT_EQ(s.vertex_streams[1], 0x0000010300000102u);
         }},
        {"program 0 with bits 0x21",
         [](uint64_t cb) { Call("nvnCommandBufferBindProgram", {cb, 0, 0x21}); }, "", "",
         [](const RenderState& s, const nvn_test::Recorder& rec) {
             // One call with bits 0x21 is split in two: bit 0x20 gives this control record, which
             // holds just the 8-byte program address, and bit 0x01 gives the graphics record
             // checked next.
             EXPECT_EQ(nvn_test::Hex(rec.control + 16, 16), "80 00 00 00 14 00 0c 00 00 00 00 00 00 00 00 00");
             // The graphics record: header, 8-byte program address, the graphics bits (1, with the
             // compute bit gone) and the number of stage entries, which is 0 because program 0 has
             // none.
             EXPECT_EQ(nvn_test::Hex(rec.pool.storage, 20),
                       "14 00 14 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
             EXPECT_EQ(s.compute_program, 0u);
             EXPECT_FALSE(s.compute_stage.present);
         }},
        {"program with vertex and fragment leaves the other slots",
         [=](uint64_t cb) {
             // Fills the five graphics slots with mark 0x11, so that the second bind, with bits
             // 0x03, can be seen to replace slots 0 and 1 and leave 2 to 4 as they were.
             Call("nvnCommandBufferBindProgram", {cb, MakeProgram(0x1f, 0x11), 0x1f});
             Call("nvnCommandBufferBindProgram", {cb, program, 0x03});
         },
         "", "",
         [=](const RenderState& s, const nvn_test::Recorder&) {
             // The program field follows the latest bind, even though three slots still hold
             // stages of the earlier program.
             EXPECT_EQ(s.graphics_program, program);
             const uint32_t marks[] = {0xaa, 0xaa, 0x11, 0x11, 0x11};
             for (uint32_t stage = 0; stage < 5; ++stage) EXPECT_EQ(StageMark(s.graphics_stages[stage]), marks[stage]);
             EXPECT_FALSE(s.graphics_stages[5].present);
         }},
        {"compute program: its stage copied at translation",
         [=](uint64_t cb) { Call("nvnCommandBufferBindProgram", {cb, program, 0x20}); }, "", "",
         [=](const RenderState& s, const nvn_test::Recorder&) {
             EXPECT_EQ(s.compute_program, program);
             EXPECT_EQ(StageMark(s.compute_stage), 0xaau);
             // The program has a stage 0 too, but bits 0x20 must not bring it into the graphics
             // slots.
             EXPECT_FALSE(s.graphics_stages[0].present);
         }},
        {"blend target 9 records and stops at translation",
         [=](uint64_t cb) {
             Call("nvnBlendStateSetDefaults", {blend});
             Call("nvnBlendStateSetBlendTarget", {blend, 9});
             Call("nvnCommandBufferBindBlendState", {cb, blend});
         },
         "", "nvn: bind: blend target 9 out of range", nullptr},
        {"state objects copied at recording",
         [=](uint64_t cb) {
             Call("nvnBlendStateSetDefaults", {blend});
             Call("nvnBlendStateSetBlendTarget", {blend, 7});
             Call("nvnCommandBufferBindBlendState", {cb, blend});
             Call("nvnBlendStateSetBlendTarget", {blend, 2}); // after binding: not recorded
             const uint64_t polygon = Alloc(4);
             // One value serves three state objects, since each bind ends in a field of its own;
             // its four bytes differ, so a swapped byte order would show.
             nvn_test::Write<uint32_t>(polygon, 0x07010203);
             Call("nvnCommandBufferBindPolygonState", {cb, polygon});
             Call("nvnCommandBufferBindChannelMaskState", {cb, polygon});
             Call("nvnCommandBufferBindColorState", {cb, polygon});
             const uint64_t ds = Alloc(8);
             nvn_test::Write<uint64_t>(ds, 0x1122334455667788);
             Call("nvnCommandBufferBindDepthStencilState", {cb, ds});
         },
         "", "",
         [](const RenderState& s, const nvn_test::Recorder& rec) {
             // Header, a word of 2, the object's size of 8, then its 8 bytes from offset 12. The
             // 07 there is the target at the time of the bind; the later change to 2 in guest
             // memory has not reached the record.
             EXPECT_EQ(nvn_test::Hex(rec.pool.storage, 20),
                       "15 00 14 00 02 00 00 00 08 00 00 00 07 02 01 02 01 11 00 0c");
             EXPECT_EQ(HexU64(s.blend[7]), "07 02 01 02 01 11 00 0c");
             EXPECT_EQ(HexU64(s.blend[2]), "02 02 01 02 01 11 00 0c"); // the default
             EXPECT_EQ(s.polygon, 0x07010203u);
             EXPECT_EQ(s.channel_mask, 0x07010203u);
             EXPECT_EQ(s.colour, 0x07010203u);
             EXPECT_EQ(s.depth_stencil, 0x1122334455667788u);
         }},
        {"stencil mask with faces 2 changes only the back",
         [](uint64_t cb) {
             // Faces are a bit mask: 1 is the front, 2 the back, 3 both. The state starts zeroed,
             // so a face that was not named reads 0 afterwards.
             Call("nvnCommandBufferSetStencilMask", {cb, 2, 0x5a});
             // The negative reference is passed sign-extended in a 64-bit register and has to come
             // back as -2, not as a large unsigned value.
             Call("nvnCommandBufferSetStencilRef", {cb, 3, static_cast<uint64_t>(-2)});
             Call("nvnCommandBufferSetStencilValueMask", {cb, 1, 0xf0});
             // The floats travel in v0 to v2, apart from the integer arguments. All three are
             // exact in binary, so the check can compare with plain equality.
             Call("nvnCommandBufferSetPolygonOffsetClamp", {cb}, {1.5f, -2.0f, 0.25f});
         },
         "", "",
         [](const RenderState& s, const nvn_test::Recorder&) {
             EXPECT_EQ(s.stencil_write_mask.front, 0u);
             EXPECT_EQ(s.stencil_write_mask.back, 0x5au);
             EXPECT_EQ(s.stencil_reference.front, -2);
             EXPECT_EQ(s.stencil_reference.back, -2);
             EXPECT_EQ(s.stencil_value_mask.front, 0xf0u);
             EXPECT_EQ(s.stencil_value_mask.back, 0u);
             EXPECT_EQ(s.polygon_offset[0], 1.5f);
             EXPECT_EQ(s.polygon_offset[1], -2.0f);
             EXPECT_EQ(s.polygon_offset[2], 0.25f);
         }},
        {"pools set by the walk",
         [](uint64_t cb) {
             Call("nvnCommandBufferSetTexturePool", {cb, 0x7700});
             Call("nvnCommandBufferSetSamplerPool", {cb, 0x8800});
         },
         "", "",
         [](const RenderState& s, const nvn_test::Recorder&) {
             EXPECT_EQ(s.texture_pool, 0x7700u);
             EXPECT_EQ(s.sampler_pool, 0x8800u);
         }},
        {"a record no translator takes", [](uint64_t cb) { Call("nvnCommandBufferResetCounter", {cb, 1}); }, "",
         "nvn: ResetCounter records are not translated yet (NVN layer, RT_GPU=nvn)", nullptr},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each row puts its first record at the start of the command memory and
        // its first control record at control + 16, which the byte checks rely on.
        const auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
        if (!c.recording_fatal.empty()) {
            // The recording itself runs in the child here, because that is where the stop is
            // expected.
            ExpectFatal([&] { Recorded(rec, c.record); }, c.recording_fatal);
            continue;
        }
        // For the other rows recording has to succeed, so it happens in this process; only the
        // submission of a row that stops at translation is moved into a child.
        const uint64_t handle = Recorded(rec, c.record);
        auto state = std::make_unique<RenderState>();
        if (!c.translation_fatal.empty()) {
            ExpectFatal([&] { nvn_test::Submit(*state, handle); }, c.translation_fatal);
            continue;
        }
        nvn_test::Submit(*state, handle);
        c.check(*state, rec);
    }
}

// What one handle binds stays for the next handle on the same state.
TEST_F(Binds, BoundStateCarriesOverToTheNextHandle) {
    // Both handles come from this one recorder and are submitted only after the second was
    // recorded, so recording again must leave the first handle's commands intact.
    auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
    auto state = std::make_unique<RenderState>();
    const uint64_t first = Recorded(rec, [](uint64_t cb) {
        Call("nvnCommandBufferBindTexture", {cb, 1, 2, 0x42});
        Call("nvnCommandBufferBindUniformBuffer", {cb, 1, 0, 0x6000, 0x100});
    });
    const uint64_t second = Recorded(rec, [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 1, 3, 0x43}); });
    nvn_test::Submit(*state, first);
    nvn_test::Submit(*state, second);
    EXPECT_EQ(state->bindings[1].textures[2], 0x42u);
    EXPECT_EQ(state->bindings[1].textures[3], 0x43u);
    EXPECT_EQ(state->bindings[1].uniform_buffers[0].address, 0x6000u);
    // The constant buffer keeps the binding too: slot 2 is at 0x20 + 8 * 2 = 0x30.
    EXPECT_EQ(nvn_test::CbufWord(*state, 1, 2, 0x30), 0x42u);
    // Another queue's state sees none of it.
    const auto other = std::make_unique<RenderState>();
    EXPECT_EQ(other->bindings[1].textures[2], 0u);
    // The same handle submitted again gives the same state.
    const auto before = std::make_unique<RenderState>(*state);
    // The first handle binds texture slot 2 and uniform buffer 0 to the values they already have,
    // and slot 3 stays as the second handle left it, so nothing may change.
    nvn_test::Submit(*state, first);
    // Compares the whole object byte by byte, which works only as long as RenderState holds its
    // data inline and not behind pointers.
    EXPECT_EQ(std::memcmp(before.get(), state.get(), sizeof(RenderState)), 0);
}

// The game may change a record after recording it: translation checks the
// stage and counts again before indexing.
TEST_F(Binds, CorruptedPayloadsStopAtTranslation) {
    // One byte of a valid record and the value that replaces it. The offsets follow the record
    // layouts: in a handle bind the stage is byte 9; in attribute and stream binds the count is at
    // 4; in a program bind the entry count is at 16 and the entries start at 20, 64 bytes apart,
    // so the second entry's stage is at 84. A change of a layout means changing these offsets.
    struct Corruption {
        const char* what;
        Recorder record;
        uint32_t offset; // of the byte in the command memory
        uint8_t value;
        std::string fatal;
    };
    const uint64_t attribs = Alloc(64);
    // Stage 5 is refused in a program entry though it is a valid stage elsewhere, as compute has
    // its own record. In the last row the record holds two entries, 20 + 2 * 64 = 148 bytes, and a
    // count of 3 would need 212.
    const Corruption cases[] = {
        {"handle stage 200", [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 1, 0, 1}); }, 9, 200,
         "nvn: bind: stage 200 out of range"},
        {"handle stage 6", [](uint64_t cb) { Call("nvnCommandBufferBindTexture", {cb, 1, 0, 1}); }, 9, 6,
         "nvn: bind: stage 6 out of range"},
        {"uniform buffer stage 200",
         [](uint64_t cb) { Call("nvnCommandBufferBindUniformBuffer", {cb, 1, 0, 0x100, 4}); }, 17, 200,
         "nvn: bind: stage 200 out of range"},
        {"attribute count 40",
         [=](uint64_t cb) { Call("nvnCommandBufferBindVertexAttribState", {cb, 2, attribs}); }, 4, 40,
         "nvn: bind: attribute count 40 out of range"},
        {"stream count 17",
         [=](uint64_t cb) { Call("nvnCommandBufferBindVertexStreamState", {cb, 2, attribs}); }, 4, 17,
         "nvn: bind: stream count 17 out of range"},
        {"program entry stage 9",
         [](uint64_t cb) { Call("nvnCommandBufferBindProgram", {cb, MakeProgram(0x3, 1), 0x3}); }, 20, 9,
         "nvn: bind: program stage 9 out of range"},
        {"program entry stage 5",
         [](uint64_t cb) { Call("nvnCommandBufferBindProgram", {cb, MakeProgram(0x3, 1), 0x3}); }, 84, 5,
         "nvn: bind: program stage 5 out of range"},
        {"program count past the record",
         [](uint64_t cb) { Call("nvnCommandBufferBindProgram", {cb, MakeProgram(0x3, 1), 0x3}); }, 16, 3,
         "nvn: a bind record is too short"},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
        const uint64_t handle = Recorded(rec, c.record);
        // Has to come after EndRecording and before Submit: the entry points have already accepted
        // the valid arguments, so the stop can only come from the checks at translation. Replacing
        // the low byte is enough, since the counts are small and little-endian.
        nvn_test::Write<uint8_t>(rec.pool.storage + c.offset, c.value);
        ExpectFatal(
            [&] {
                auto state = std::make_unique<RenderState>();
                nvn_test::Submit(*state, handle);
            },
            c.fatal);
    }
    // A program stage of 4 is the last graphics one.
    auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
    const uint64_t handle =
        Recorded(rec, [](uint64_t cb) { Call("nvnCommandBufferBindProgram", {cb, MakeProgram(0x1, 7), 0x1}); });
    // Turns the single entry's stage from 0 into 4. The stage then has to appear in slot 4 and
    // leave slot 0 empty, which shows that translation picks the slot by the number in the record.
    nvn_test::Write<uint8_t>(rec.pool.storage + 20, 4);
    auto state = std::make_unique<RenderState>();
    nvn_test::Submit(*state, handle);
    EXPECT_EQ(StageMark(state->graphics_stages[4]), 7u);
    EXPECT_FALSE(state->graphics_stages[0].present);
}

TEST_F(Binds, ShortRecordsStop) {
    auto rec = nvn_test::MakeRecorder(0x1000, 0x400);
    const uint64_t handle = Recorded(rec, [](uint64_t cb) {
        const uint8_t eight[8] = {};
        // Calls Record directly, so that the payload can be cut to eight zero bytes without the
        // bind entry points and their own checks taking part.
        rt::nvn::Record(nvn_test::Context(), cb, rt::nvn::Op::BindState, eight, sizeof eight);
    });
    // Only the submission runs in the child: recording accepts the short payload, and its length
    // is checked at translation.
    ExpectFatal(
        [&] {
            auto state = std::make_unique<RenderState>();
            nvn_test::Submit(*state, handle);
        },
        "nvn: a bind record is too short");
}

} // namespace
