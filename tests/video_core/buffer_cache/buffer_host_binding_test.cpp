// Host binding of the resolved bindings over the fake runtime: batched
// vertex binds, the streamed-or-cached choice of uniform buffers,
// transform-feedback entries and the descriptor order of a stage.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binding_world.h"

namespace BufferBindingTests {

// Vertex slot i over its own 4 KiB page, so that each syncs apart.
void SetSlots(BindingWorld& world, std::initializer_list<u32> slots) {
    for (const u32 slot : slots) {
        const u64 start = kGpuBase + 0x1000 * slot;
        // Slot 2 starts at kGpuBase + 0x2000, for example, which is the page a later test writes
        // to make that slot alone stale.
        world.SetVertexStream(slot, start, start + 0xFF, 16);
    }
}

// A bind is recorded as its first slot and the slot after its last: 0, 1 and 2 become "vertex 0
// 3". Slots 3 and 4 were not set, so 5 needs a bind of its own.
TEST(HostVertexBindings, ConsecutiveDirtySlotsShareOneBind) {
    BindingWorld world;
    SetSlots(world, {0, 1, 2, 5});
    world.cache->UpdateGraphicsBuffers(false);
    world.cache->BindHostGeometryBuffers(false);
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{"vertex 0 3", "vertex 5 6"}));
    for (const u32 slot : {0u, 1u, 2u, 5u}) {
        // The bind clears the flags it has served; the empty second bind depends on that.
        EXPECT_FALSE(world.Flags()[Dirty::VertexBuffer0 + slot]) << slot;
    }
    // Nothing dirty: nothing rebound.
    world.cache->BindHostGeometryBuffers(false);
    EXPECT_EQ(world.runtime.TakeBinds(), Strings{});
}

// A clean flag means that the host binding is still valid, not that the bytes are. Slot 2 is
// therefore left out of the binds, giving 0 to 2 and 3 to 4, yet its buffer must still be uploaded
// or the draw would read old vertices.
TEST(HostVertexBindings, CleanSlotSplitsTheBindButIsStillSynchronised) {
    BindingWorld world;
    SetSlots(world, {0, 1, 2, 3});
    world.cache->UpdateGraphicsBuffers(false);
    world.Flags().reset(Dirty::VertexBuffer0 + 2);
    const u64 slot2 = kDeviceBase + 0x2000;
    world.cache->WriteMemory(slot2, 0x100);
    // Checked beforehand, since the final expectation would hold trivially if the write had not
    // marked the page.
    ASSERT_TRUE(world.cache->IsRegionCpuModified(slot2, 0x100));
    world.cache->BindHostGeometryBuffers(false);
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{"vertex 0 2", "vertex 3 4"}));
    EXPECT_FALSE(world.cache->IsRegionCpuModified(slot2, 0x100));
}

// Both draws run before the binds are taken, so the single entry shows that topology 7 asks for
// the quad indices, with the draw's first vertex and count, and topology 4 asks for nothing.
TEST(HostVertexBindings, NonIndexedQuadsAskForTheQuadIndexBuffer) {
    BindingWorld world;
    world.DrawState().topology = 7;
    world.DrawState().vertex_buffer = {.first = 5, .count = 6};
    world.cache->BindHostGeometryBuffers(false);
    world.DrawState().topology = 4;
    world.cache->BindHostGeometryBuffers(false);
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{"quads 7 5 6"}));
}

TEST(HostIndexBindings, InlineIndicesAreCopiedIntoTheStreamBuffer) {
    BindingWorld world;
    // Two 32-bit little-endian indices, 1 and 2. That makes 8 bytes, the size at the end of the
    // expected bind.
    world.DrawState().inline_indices = {1, 0, 0, 0, 2, 0, 0, 0};
    world.DrawState().index_buffer.format = 2;
    world.DrawState().index_buffer.count = 2;
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    const auto& stream = world.cache->GetBuffer(world.cache->index_stream_buffer_id);
    // Handles are given names so that the recorded bind can be compared as text.
    world.runtime.names[stream.Handle()] = "stream";
    world.cache->BindHostGeometryBuffers(true);
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{"index 0 2 0 2 stream 0 8"}));
    EXPECT_EQ(std::vector<u8>(stream.bytes->begin(), stream.bytes->begin() + 8),
              (std::vector<u8>{1, 0, 0, 0, 2, 0, 0, 0}));
}

// ---- Uniform buffers: streamed or cached ----

struct UniformCase {
    const char* name;
    u32 offset; // from the start of the 64 KiB buffer
    u32 size;
    // Marks the bound range as GPU-written after the update, so guest memory no longer counts as
    // the newest copy.
    bool gpu_written;
    // The largest size that may still be streamed. The comparison is inclusive, which is why an
    // empty binding is streamed even at 0.
    u32 skip_size;
    const char* bind; // what the runtime is asked for
};

class UniformPath : public ::testing::TestWithParam<UniformCase> {};

// A misaligned offset is always streamed, since the cached buffer cannot be bound there. An
// aligned one is streamed only if it is no larger than the skip size and not GPU-written;
// otherwise the cached buffer is bound at its offset.
TEST_P(UniformPath, ChoosesStreamOrCache) {
    const UniformCase& c = GetParam();
    BindingWorld world;
    world.runtime.uniform_alignment = 256;
    // One buffer over the first 64 KiB; the binding inside it.
    world.cache->BindGraphicsUniformBuffer(0, 0, kGpuBase, 0x10000);
    world.cache->SetUniformBuffersState({1, 0, 0, 0, 0}, nullptr);
    world.cache->UpdateGraphicsBuffers(false);
    // The id is read while the wide binding is in place; the smaller binding made later falls
    // inside the same buffer.
    const VideoCommon::BufferId id = world.State().uniform_bindings[0][0].buffer_id;
    world.runtime.names[world.cache->GetBuffer(id).Handle()] = "cached";
    // An earlier draw read the whole buffer: its bytes are uploaded.
    world.cache->BindHostStageBuffers(0);
    std::vector<u8> guest(c.size);
    for (u32 i = 0; i < c.size; ++i) {
        guest[i] = static_cast<u8>(i * 7 + 1);
    }
    world.gmmu->WriteBlockUnsafe(kGpuBase + c.offset, guest.data(), guest.size());
    world.cache->BindGraphicsUniformBuffer(0, 0, kGpuBase + c.offset, c.size);
    world.cache->UpdateGraphicsBuffers(false);
    if (c.gpu_written) {
        world.cache->MarkWrittenBuffer(id, kDeviceBase + c.offset, c.size);
    }
    // Set after the last update, right before the bind, so the bind sees the case's value.
    world.State().uniform_skip_size = c.skip_size;
    // Drops what the earlier draw recorded, leaving only the bind under test.
    world.runtime.TakeBinds();
    world.cache->BindHostStageBuffers(0);
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{c.bind}));
    // The expected text also selects the further checks: a streamed binding must carry exactly the
    // guest bytes and be flagged as fast, a cached one must not be flagged.
    if (std::string(c.bind).starts_with("streamed")) {
        EXPECT_EQ(world.runtime.streamed.back(), guest);
        EXPECT_TRUE(world.cache->HasFastUniformBufferBound(0, 0));
    } else {
        EXPECT_FALSE(world.cache->HasFastUniformBufferBound(0, 0));
    }
}

// With an alignment of 256, offsets 0x10 and 0x110 are misaligned and 0x100 is not. Size 0x1001 is
// 4097, one byte over the skip size of 4096. The misaligned GPU-written case shows that alignment
// is decided before the other two conditions.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniformPath,
    ::testing::Values(UniformCase{"misaligned_gpu_written", 0x10, 256, true, 4096, "streamed 256"},
                      UniformCase{"aligned_small", 0x100, 256, false, 4096, "streamed 256"},
                      UniformCase{"aligned_gpu_written", 0x100, 256, true, 4096, "uniform cached+256 256"},
                      UniformCase{"above_the_skip_size", 0x100, 0x1001, false, 4096, "uniform cached+256 4097"},
                      UniformCase{"skip_size_zero", 0x100, 64, false, 0, "uniform cached+256 64"},
                      UniformCase{"skip_size_zero_misaligned", 0x110, 64, false, 0, "streamed 64"},
                      UniformCase{"skip_size_zero_empty", 0x100, 0, false, 0, "streamed 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Transform feedback ----

TEST(HostFeedbackBindings, OnlyConfiguredBuffersAreBound) {
    BindingWorld world;
    world.M().regs.Write(0x1D1, 1);
    // Buffers 1 and 2 get the same setup at 0x3100 and 0x3200, so the write after the loop is all
    // that tells them apart.
    for (u32 index : {1u, 2u}) {
        const u32 base = 0xE0 + 8 * index;
        world.M().regs.Write(base, 1);
        world.M().regs.Write(base + 2, static_cast<u32>(kGpuBase + 0x3000 + 0x100 * index));
        world.M().regs.Write(base + 3, 0x100);
    }
    // Buffer 2 has no varyings and no stride: inactive.
    world.M().regs.Write(0x1C0 + 4 * 1 + 1, 4);
    world.cache->UpdateGraphicsBuffers(false);
    const auto& binding = world.State().feedback_bindings[1];
    world.runtime.names[world.cache->GetBuffer(binding.buffer_id).Handle()] = "xfb";
    world.cache->BindHostGeometryBuffers(false);
    // Inactive buffers keep their place as null entries, so buffer 1 stays second of four. 12544
    // is 0x3100, its offset from the start of the cached buffer.
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{"feedback null+0 xfb+12544 null+0 null+0"}));
    // Binding for feedback counts as a GPU write, and only for the buffer that is really bound.
    EXPECT_TRUE(world.cache->IsRegionGpuModified(kDeviceBase + 0x3100, 0x100));
    EXPECT_FALSE(world.cache->IsRegionGpuModified(kDeviceBase + 0x3200, 0x100));
}

// ---- Descriptor order ----

TEST(HostStageBindings, EachStageEntersUniformThenStorageThenTexelBuffers) {
    BindingWorld world;
    world.WriteDescriptor(kKindGpuBase + 0x400, 0x40);
    // The bindings are made in reverse, texel first and uniform last, so the expected order cannot
    // come from the order of the calls. Within a kind the lower index goes first: storage 1 comes
    // before storage 3.
    world.cache->BindGraphicsTextureBuffer(2, 4, kGpuBase + 0x800, 0x40, ZirerOvod::Surface::PixelFormat::R8_UNORM,
                                           false, false);
    world.cache->BindGraphicsStorageBuffer(2, 3, 3, 0, true);
    world.cache->BindGraphicsStorageBuffer(2, 1, 3, 0, false);
    world.cache->BindGraphicsUniformBuffer(2, 2, kGpuBase + 0x200, 0x20);
    world.cache->BindGraphicsUniformBuffer(2, 0, kGpuBase + 0x100, 0x20);
    // One mask per stage: 0b101 in the third place enables uniform buffers 0 and 2 of stage 2.
    world.cache->SetUniformBuffersState({0, 0, 0b101, 0, 0}, nullptr);
    world.cache->UpdateGraphicsBuffers(false);
    world.cache->BindHostStageBuffers(2);
    // Read-only storage reaches to the end of its last page; format 12
    // is R8_UNORM.
    EXPECT_EQ(world.runtime.TakeBinds(), (Strings{"streamed 32", "streamed 32", "storage buffer+1024 3072",
                                                  "storage buffer+1024 64 written", "texel buffer+2048 64 12"}));
}

// The guest write makes the cached bytes stale, so the first bind uploads and raises a barrier.
// The second finds nothing to upload, and the count stays at 1.
TEST(HostComputeBindings, UploadsAreFollowedByOneBarrier) {
    BindingWorld world;
    world.cache->BindComputeTextureBuffer(0, kGpuBase + 0x800, 0x40, ZirerOvod::Surface::PixelFormat::R8_UNORM,
                                          false, false);
    world.cache->UpdateComputeBuffers();
    world.cache->WriteMemory(kDeviceBase + 0x800, 0x40);
    world.cache->BindHostComputeBuffers();
    EXPECT_EQ(world.runtime.barriers, 1);
    world.cache->BindHostComputeBuffers();
    EXPECT_EQ(world.runtime.barriers, 1);
}

} // namespace BufferBindingTests

namespace BufferBindingTests {

bool TestCacheGranular(u64 address, size_t size) {
    return TestCache::IsRangeGranular(address, size);
}

// The 0x1010 bytes start 8 before a page boundary and so touch three pages: 8 bytes, a full page
// and 8 more. Looking only at the first page, or only at the two ends, could miss a break in
// between.
TEST(ImmediateBuffers, GuestBytesInPlaceOnlyWhenTheWholeRangeIsContiguous) {
    BindingWorld world;
    auto& dmm = world.host1x.MemoryManager();
    // Pages 64 on lie on scattered backing pages.
    const u64 contiguous = kDeviceBase + 0x1000 - 8;
    const u64 scattered = kDeviceBase + 64 * 0x1000 - 8;
    std::array<u8, 0x1010> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<u8>(i * 3 + 1);
    }
    dmm.WriteBlockUnsafe(contiguous, bytes.data(), bytes.size());
    dmm.WriteBlockUnsafe(scattered, bytes.data(), bytes.size());
    const std::span<const u8> in_place = world.cache->ImmediateBufferWithData(contiguous, bytes.size());
    // Contiguous backing gives a pointer straight into guest memory; the scattered range has to be
    // gathered into separate storage to be readable as one span.
    EXPECT_EQ(in_place.data(), dmm.GetPointer<u8>(contiguous));
    const std::span<const u8> copied = world.cache->ImmediateBufferWithData(scattered, bytes.size());
    EXPECT_NE(copied.data(), dmm.GetPointer<u8>(scattered));
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(in_place.begin(), in_place.end(), bytes.begin()));
    EXPECT_TRUE(TestCacheGranular(0x1000, 0xFFF));
    // The test compares the pages of address and address + size. 0x1000 + 0x1000 is 0x2000,
    // already the next page, so a range filling exactly one page counts as not granular although
    // its last byte is 0x1FFF.
    EXPECT_FALSE(TestCacheGranular(0x1000, 0x1000));
}

} // namespace BufferBindingTests
