// The buffer cache's guest bindings: storage descriptors and the driver
// limit, texel and uniform buffers, index and vertex streams.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binding_world.h"

namespace BufferBindingTests {

// ---- Storage descriptors ----

struct StorageCase {
    const char* name;
    // The size word in the guest's descriptor. It is a request, which the mapping's end and the
    // driver's alignment may change.
    u64 stored;
    u64 offset;     // of the buffer in the kind mapping
    u32 alignment;
    bool written;
    u64 bound_from; // device offset from kDeviceBase
    u32 bound_size; // 0: the rest of the mapping
};

class StorageSizes : public ::testing::TestWithParam<StorageCase> {};

// The descriptor is put in guest memory and then bound at stage 0, index 2. The bind call carries
// no address or size, so both must come from what the cache reads there.
TEST_P(StorageSizes, BindTheDescriptorsRange) {
    const StorageCase& c = GetParam();
    BindingWorld world;
    world.runtime.storage_alignment = c.alignment;
    world.WriteDescriptor(kKindGpuBase + c.offset, c.stored);
    world.cache->BindGraphicsStorageBuffer(0, 2, 3, 0, c.written);
    const Binding& binding = world.State().storage_bindings[0][2];
    EXPECT_EQ(binding.address, kDeviceBase + c.bound_from);
    EXPECT_EQ(binding.size, c.bound_size != 0 ? c.bound_size : kKindSize - c.offset);
    EXPECT_EQ(world.State().storage_enabled_masks[0], 1u << 2);
    EXPECT_EQ(world.State().storage_written_masks[0], c.written ? 1u << 2 : 0u);
}

// From offset 0x1000 a size of kKindSize - 0x1000 ends exactly at the mapping's end, and one byte
// more is cut back to that size. In the misaligned pair 0x2010 drops to 0x2000. Read-only, the end
// 0x2030 rounds up to 0x3000, giving 0x1000 bytes; written, the 0x10 bytes dropped are added to
// 0x20, giving 0x30.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageSizes,
    ::testing::Values(
        // Stored 0 or past the mapping: the mapping (under 8 MiB here).
        StorageCase{"stored_zero", 0, 0x1000, 1, true, 0x1000, 0},
        StorageCase{"stored_past_mapping", kKindSize - 0x1000 + 1, 0x1000, 1, true, 0x1000, 0},
        StorageCase{"stored_over_32_bits", 1ULL << 32, 0x1000, 1, true, 0x1000, 0},
        StorageCase{"stored_exactly_the_mapping", kKindSize - 0x1000, 0x1000, 1, true, 0x1000, 0},
        // Aligned down to 256: read-only to the end of the page, written
        // with the misalignment added.
        StorageCase{"misaligned_read_only", 0x20, 0x2010, 256, false, 0x2000, 0x1000},
        StorageCase{"misaligned_written", 0x20, 0x2010, 256, true, 0x2000, 0x30}),
    [](const auto& info) { return std::string(info.param.name); });

// There are two ways to have no buffer: a descriptor address of 0, and an address that no mapping
// covers. Both must give the null buffer.
TEST(StorageBindings, NullDescriptorAddressOrUnmappedBufferBindsNothing) {
    BindingWorld world;
    world.WriteDescriptor(0, 0x100);
    world.cache->BindGraphicsStorageBuffer(0, 0, 3, 0, false);
    EXPECT_EQ(world.State().storage_bindings[0][0].buffer_id, NULL_BUFFER_ID);
    world.WriteDescriptor(0x7000000, 0x100);
    world.cache->BindGraphicsStorageBuffer(0, 1, 3, 0, false);
    EXPECT_EQ(world.State().storage_bindings[0][1].address, 0u);
    EXPECT_EQ(world.State().storage_bindings[0][1].buffer_id, NULL_BUFFER_ID);
}

TEST(StorageBindings, DriverLimitSkipsTheFifthAndCountsEachOnce) {
    BindingWorld world;
    world.runtime.storage_limit = 4;
    world.WriteDescriptor(kKindGpuBase, 0x40);
    // Indices 0 and 2 go to stage 0, 1 and 3 to stage 1. The limit counts them together, not per
    // stage.
    for (u32 index = 0; index < 4; ++index) {
        world.cache->BindGraphicsStorageBuffer(index % 2, index, 3, 0, false);
    }
    world.cache->BindGraphicsStorageBuffer(1, 0, 3, 0, false); // a fifth: index 0 of stage 1
    EXPECT_EQ(world.Log(), (Strings{"Warning: Skipping graphics storage buffer 0 due to driver limit 4"}));
    // Index 2 of stage 0 already holds its place in the count, so it passes even with the limit
    // reached. Otherwise the next log check would find a second warning.
    world.cache->BindGraphicsStorageBuffer(0, 2, 3, 0, true); // rebinding is not counted again
    world.cache->BindGraphicsStorageBuffer(2, 4, 3, 0, false);
    EXPECT_EQ(world.Log(), (Strings{"Warning: Skipping graphics storage buffer 4 due to driver limit 4"}));
    EXPECT_EQ(world.State().graphics_storage_bound_count, 4u);
    EXPECT_EQ(world.State().storage_enabled_masks[2], 0u);
    // Unbinding stage 0 gives back its two places, 4 - 2 = 2. That leaves room for the binding
    // refused above, and the count ends at 3.
    world.cache->UnbindGraphicsStorageBuffers(0);
    EXPECT_EQ(world.State().graphics_storage_bound_count, 2u);
    world.cache->BindGraphicsStorageBuffer(2, 4, 3, 0, false);
    EXPECT_EQ(world.Log(), Strings{});
    EXPECT_EQ(world.State().graphics_storage_bound_count, 3u);
}

// Compute takes its constant buffers from the launch description, which the test fills in by hand.
// Constant buffer 7 starts at kGpuBase + 0x1F0, so offset 0x10 leads to kGpuBase + 0x200, where
// the address and size words were written.
TEST(StorageBindings, ComputeDescriptorsComeFromTheLaunch) {
    BindingWorld world;
    const std::array<u64, 2> words{kKindGpuBase + 0x300, 0x40};
    world.gmmu->WriteBlockUnsafe(kGpuBase + 0x200, words.data(), sizeof(words));
    auto& launch = const_cast<Tegra::Engines::KeplerCompute::LaunchParams&>(world.Compute().GetLaunchDescription());
    // Bit 7 enables constant buffer 7. Its address word and then its size word follow, two words
    // per buffer, with the size from bit 15 up. Buffer 6 stays disabled for the last call below.
    launch.words[20] = 1u << 7;
    launch.words[29 + 2 * 7] = static_cast<u32>(kGpuBase + 0x1F0);
    launch.words[30 + 2 * 7] = 0x100u << 15;
    world.cache->BindComputeStorageBuffer(15, 7, 0x10, true);
    EXPECT_EQ(world.State().compute_storage_bindings[15].address, kDeviceBase + 0x300);
    EXPECT_EQ(world.State().compute_storage_bindings[15].size, 0x40u);
    // Index 15 is the last one accepted. Index 16 is refused without setting a bit, while index 3
    // keeps its bit although constant buffer 6 is disabled, so the mask ends as 0x8008.
    world.cache->BindComputeStorageBuffer(16, 7, 0x10, true);
    world.cache->BindComputeStorageBuffer(3, 6, 0x10, true);
    EXPECT_EQ(world.Log(), (Strings{"Error: Storage buffer index 16 exceeds maximum storage buffer count",
                                    "Warning: Skipped binding SSBO: cbuf index 6 is not enabled"}));
    // The bits of a skipped constant buffer stay set.
    EXPECT_EQ(world.State().compute_storage_enabled_mask, (1u << 15) | (1u << 3));
}

// ---- Texel buffers, uniform buffers ----

TEST(TexelBindings, IndexThirtyTwoIsReportedAndChangesNothing) {
    // Index 31 is the last slot and owns the top bit of the 32-bit mask. Shifting a u32 by 32 is
    // undefined, so index 32 has to be turned away before a mask is computed.
    BindingWorld world;
    world.cache->BindComputeTextureBuffer(31, kGpuBase, 0x100, ZirerOvod::Surface::PixelFormat::R8_UNORM, true,
                                          false);
    EXPECT_EQ(world.State().compute_texture_bindings[31].address, kDeviceBase);
    const auto before = world.State().compute_texture_bindings;
    world.cache->BindComputeTextureBuffer(32, kGpuBase, 0x100, ZirerOvod::Surface::PixelFormat::R8_UNORM, true,
                                          false);
    EXPECT_EQ(world.Log(), (Strings{"Error: Texture buffer index 32 exceeds maximum texture buffer count"}));
    EXPECT_EQ(world.State().compute_texture_enabled_mask, 1u << 31);
    EXPECT_EQ(world.State().compute_texture_written_mask, 1u << 31);
    EXPECT_EQ(world.State().compute_texture_bindings[31].address, before[31].address);
    // Unmapped or empty: the null binding with the invalid format.
    world.cache->BindComputeTextureBuffer(0, 0x7000000, 0x100, ZirerOvod::Surface::PixelFormat::R8_UNORM, false,
                                          false);
    EXPECT_EQ(world.State().compute_texture_bindings[0].buffer_id, NULL_BUFFER_ID);
    EXPECT_EQ(world.State().compute_texture_bindings[0].format, ZirerOvod::Surface::PixelFormat::Invalid);
}

// Index 17 is the last one a stage accepts, and 18 is refused. The ids are checked after
// UpdateGraphicsBuffers, with bits 0 and 17 of stage 1 enabled.
TEST(UniformBindings, UnmappedConstantBufferResolvesToTheNullBuffer) {
    BindingWorld world;
    world.cache->BindGraphicsUniformBuffer(1, 17, 0x7000000, 0x100);
    world.cache->BindGraphicsUniformBuffer(1, 0, kGpuBase + 0x1000, 0x100);
    world.cache->BindGraphicsUniformBuffer(1, 18, kGpuBase, 0x100);
    EXPECT_EQ(world.Log(), (Strings{"Error: Uniform buffer 18 of stage 1 is out of range"}));
    world.cache->SetUniformBuffersState({0, (1u << 17) | 1u, 0, 0, 0}, nullptr);
    world.cache->UpdateGraphicsBuffers(false);
    EXPECT_EQ(world.State().uniform_bindings[1][17].address, 0u);
    EXPECT_EQ(world.State().uniform_bindings[1][17].buffer_id, NULL_BUFFER_ID);
    // The first check excludes the null buffer, the second an id that tests false, as an
    // unresolved one does.
    EXPECT_NE(world.State().uniform_bindings[1][0].buffer_id, NULL_BUFFER_ID);
    EXPECT_TRUE(world.State().uniform_bindings[1][0].buffer_id);
}

// ---- Index and vertex buffers ----

TEST(IndexBindings, InlineIndicesGoToAReusedStreamBuffer) {
    // The stream buffer grows in steps of 65536 bytes: 70000 bytes take two steps, 131072, and
    // 131073 take three, 196608. The 100 bytes in between fit, so the same buffer is kept and only
    // the binding's size shrinks.
    BindingWorld world;
    world.DrawState().inline_indices.assign(70000, 1);
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    const VideoCommon::BufferId stream = world.cache->index_stream_buffer_id;
    ASSERT_NE(stream, NULL_BUFFER_ID);
    EXPECT_EQ(world.cache->GetBuffer(stream).SizeBytes(), 131072u);
    EXPECT_EQ(world.State().index_binding.size, 70000u);
    EXPECT_EQ(world.State().index_binding.buffer_id, stream);
    // Not a guest range: nothing at device address 0's pages.
    EXPECT_FALSE(world.cache->PageBuffer(0x100));

    world.DrawState().inline_indices.assign(100, 2);
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    EXPECT_EQ(world.cache->index_stream_buffer_id, stream);
    EXPECT_EQ(world.State().index_binding.size, 100u);

    world.DrawState().inline_indices.assign(131073, 3);
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    EXPECT_EQ(world.cache->GetBuffer(world.cache->index_stream_buffer_id).SizeBytes(), 196608u);
    // The outgrown buffer is retired, not freed at once, since earlier GPU work may still read it.
    EXPECT_EQ(world.cache->RetiredBuffers(), 1u);
}

// The size counts from the start of the index buffer, not from the first index drawn. Format 1
// means two-byte indices, so (2 + 6) * 2 = 16. With count 1000 the sum is 2004 bytes, cut to the
// range's 0x100.
TEST(IndexBindings, IndexBufferSizeAndFormats) {
    BindingWorld world;
    auto& index = world.DrawState().index_buffer;
    index.start_low = static_cast<u32>(kGpuBase + 0x1000);
    index.end_low = static_cast<u32>(kGpuBase + 0x1100);
    index.format = 1;
    index.first = 2;
    index.count = 6;
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    EXPECT_EQ(world.State().index_binding.address, kDeviceBase + 0x1000);
    EXPECT_EQ(world.State().index_binding.size, 16u);
    EXPECT_FALSE(world.Flags()[Dirty::IndexBuffer]);

    index.count = 1000; // past the limit
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    EXPECT_EQ(world.State().index_binding.size, 0x100u);

    // A bad format must replace the earlier valid binding, or the next draw would go on reading
    // the old indices.
    index.format = 3;
    world.Flags().set(Dirty::IndexBuffer);
    world.cache->UpdateGraphicsBuffers(true);
    EXPECT_EQ(world.State().index_binding.buffer_id, NULL_BUFFER_ID);
    EXPECT_EQ(world.Log(), (Strings{"Error: Index format 3 is not an index size; no index buffer is bound"}));
}

TEST(VertexBindings, StreamsResolveAndEmptyOnesClearTheirSlot) {
    BindingWorld world;
    // A stream's limit is the address of its last byte, unlike the index buffer's exclusive end:
    // 0xFF above the start gives 0x100 bytes.
    world.SetVertexStream(0, kGpuBase, kGpuBase + 0xFF, 16);
    world.SetVertexStream(1, kGpuBase + 0x200, kGpuBase + 0x1FF, 16); // limit one below start: size 0
    world.SetVertexStream(2, kGpuBase + 0x400, kGpuBase + 0x4FF, 16, false);
    world.SetVertexStream(3, 0x7000000, 0x70000FF, 16);
    world.cache->UpdateGraphicsBuffers(false);
    EXPECT_EQ(world.State().vertex_bindings[0].address, kDeviceBase);
    EXPECT_EQ(world.State().vertex_bindings[0].size, 0x100u);
    // Only stream 0 resolves, so only bit 0 is set; the disabled stream 2 and the unmapped stream
    // 3 end just like the empty one.
    EXPECT_EQ(world.cache->vertex_slot_mask, 1u);
    for (u32 index = 1; index < 4; ++index) {
        EXPECT_EQ(world.State().vertex_bindings[index].buffer_id, NULL_BUFFER_ID) << index;
        EXPECT_EQ(world.State().vertex_bindings[index].size, 0u) << index;
    }
    // Host binding clears the per-slot flags, the update leaves them.
    EXPECT_TRUE(world.Flags()[Dirty::VertexBuffer0]);
    EXPECT_FALSE(world.Flags()[Dirty::VertexBuffers]);
}

} // namespace BufferBindingTests
