// The buffer cache's Vulkan runtime on lavapipe: usage bitmaps and the
// reordering they allow, buffer usages, copies and fills read back, the
// upload command buffer, quad index buffers, vertex binds, null-buffer
// views and the driver-dependent choices. Validation must stay silent.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "buffer_runtime_fixture.h"
#include "common/settings.h"
#include "log_capture.h"

namespace BufferRuntimeBench {
namespace {

using VideoCommon::BufferCopy;

// A multiple of 4096, so offsets into a buffer and its guest addresses share page boundaries.
// Tests with several buffers place them one behind the other from here.
constexpr u64 kAddress = 0x10000;

// The captured lines' texts, taken out of the capture.
std::vector<std::string> TakeMessages() {
    std::vector<std::string> messages;
    for (const VkBench::LogLine& line : VkBench::CapturedLines()) {
        messages.push_back(line.message);
    }
    // Emptied after copying, so the next check sees only lines logged from here on.
    VkBench::ClearCapturedLines();
    return messages;
}

TEST_F(BufferRuntimeTest, MarkUsageSetsTheChunksOfTheRange) {
    MakeRuntime();
    // Usage is kept as one bit for each 64-byte chunk, 64 bits to a word, so a word covers one
    // 4096-byte page and this buffer spans two.
    Vulkan::Buffer small{*runtime, kAddress, 8192};
    // Offset 100 lies in chunk 1 (100 / 64), so bits 1 to 63 are expected and bit 0 stays clear.
    small.MarkUsage(100, 8);
    // Under 64 bytes: every chunk from the first to the end of the page.
    EXPECT_EQ(small.UsageWords()[0], ~u64{1});
    EXPECT_EQ(small.UsageWords()[1], 0u);

    Vulkan::Buffer across{*runtime, kAddress, 8192};
    across.MarkUsage(4000, 200);
    EXPECT_EQ(across.UsageWords()[0], u64{3} << 62);
    EXPECT_EQ(across.UsageWords()[1], u64{1});
    EXPECT_EQ(across.LastUseTick(), scheduler->CurrentTick());
}

// A used range not aligned to 64 bytes marks every chunk it touches: an
// upload from inside its last chunk on to the next page is held back, one
// from the chunk after it is not.
TEST_F(BufferRuntimeTest, AnUnalignedUseHoldsBackEveryChunkItTouches) {
    MakeRuntime();
    struct Case {
        u64 used_offset, used_size;
        u64 used_word; // after the mark
        u64 upload_offset;
        bool reorder;
    };
    // Uploads at 704 and 736 both start in chunk 11, which the use up to byte 735 has touched; 736
    // is held back although that byte itself is unused. 768 starts chunk 12 and is free. In the
    // last case the use ends at byte 703, so chunk 11 is free as well.
    const Case cases[] = {
        {672, 64, u64{3} << 10, 704, false}, // bytes 672 to 735: chunks 10 and 11
        {672, 64, u64{3} << 10, 736, false},
        {672, 64, u64{3} << 10, 768, true},
        {640, 64, u64{1} << 10, 704, true}, // chunk 10 alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used_offset << " " << c.upload_offset);
        Vulkan::Buffer buffer{*runtime, kAddress, 8192};
        buffer.MarkUsage(c.used_offset, c.used_size);
        EXPECT_EQ(buffer.UsageWords()[0], c.used_word);
        EXPECT_EQ(buffer.UsageWords()[1], 0u);
        // 4096 bytes from any of these offsets run into the second page, whose word was just
        // checked to be zero, so the first page alone decides the answer.
        const std::array upload{BufferCopy{.src_offset = 0, .dst_offset = c.upload_offset, .size = 4096}};
        EXPECT_EQ(runtime->CanReorderUpload(buffer, upload), c.reorder);
    }
}

TEST_F(BufferRuntimeTest, UploadsMayRunAheadOnlyOfUnusedChunks) {
    MakeRuntime();
    Vulkan::Buffer buffer{*runtime, kAddress, 8192};
    // Marks chunk 0 and nothing else.
    buffer.MarkUsage(0, 64);
    const std::array next_page{BufferCopy{.src_offset = 0, .dst_offset = 4096, .size = 64}};
    // Bytes 32 to 47 lie inside the used chunk 0, while `next_page` starts at chunk 64.
    const std::array used_chunk{BufferCopy{.src_offset = 0, .dst_offset = 32, .size = 16}};
    EXPECT_TRUE(runtime->CanReorderUpload(buffer, next_page));
    EXPECT_FALSE(runtime->CanReorderUpload(buffer, used_chunk));
    // The answer is for the list as a whole: one copy into a used chunk holds back the others too.
    const std::array both{next_page[0], used_chunk[0]};
    EXPECT_FALSE(runtime->CanReorderUpload(buffer, both));

    // The setting overrules the bitmap; this same upload was allowed a few lines above.
    Settings::values.disable_buffer_reorder.SetValue(true);
    EXPECT_FALSE(runtime->CanReorderUpload(buffer, next_page));
    Settings::values.disable_buffer_reorder.SetValue(false);

    // Once the GPU has passed the last use, the chunks are free again.
    Finish();
    // TickFrame() takes the cache's slot vector, so this buffer has to live in one instead of on
    // the stack.
    Common::SlotVector<Vulkan::Buffer> slots;
    const Common::SlotId id = slots.Insert(*runtime, kAddress, u64{8192});
    slots[id].MarkUsage(0, 64);
    EXPECT_FALSE(runtime->CanReorderUpload(slots[id], used_chunk));
    Finish();
    // The wait lets the GPU pass the tick of the last use, and the frame tick then lets the
    // runtime act on it. The same copy is refused before these two calls and allowed after them.
    runtime->TickFrame(slots);
    EXPECT_TRUE(runtime->CanReorderUpload(slots[id], used_chunk));
}

// A whole 4 KiB page in use: its first and last chunks hold uploads back,
// the page before it does not, and an upload into it lands after the copy
// that reads the page (recorded first) instead of ahead of it.
TEST_F(BufferRuntimeTest, AWholePageInUseHoldsBackUploadsIntoAnyOfItsChunks) {
    MakeRuntime();
    // Three pages, so the used page in the middle has a free neighbour on each side.
    Vulkan::Buffer buffer{*runtime, kAddress, 3 * 4096};
    const std::vector<u8> before(4096, 0x11);
    Upload(buffer, 4096, before);
    // Completes the first upload, so that the page surely holds 0x11 before the copy below reads
    // it.
    Finish();

    Vulkan::Buffer reader{*runtime, kAddress + 3 * 4096, 4096};
    const std::array read{BufferCopy{.src_offset = 4096, .dst_offset = 0, .size = 4096}};
    runtime->CopyBuffer(reader, buffer, read, true);
    // Copying through the runtime directly is followed here by an explicit mark, which stands for
    // the use of the page the copy reads. 4096 bytes are 64 chunks, so all of word 1 is set.
    buffer.MarkUsage(4096, 4096);
    EXPECT_EQ(buffer.UsageWords()[1], ~u64{0});
    struct Case {
        u64 offset, size;
        bool reorder;
    };
    // Offset 4096 is the first chunk of the used page and 8128 its last. Offset 4032 is the last
    // chunk of the page before, where nothing is marked.
    for (const Case& c : {Case{4096, 64, false}, Case{8192 - 64, 64, false}, Case{4096 - 64, 32, true}}) {
        SCOPED_TRACE(c.offset);
        const std::array copy{BufferCopy{.src_offset = 0, .dst_offset = c.offset, .size = c.size}};
        EXPECT_EQ(runtime->CanReorderUpload(buffer, copy), c.reorder);
    }

    const std::array first_chunk{BufferCopy{.src_offset = 0, .dst_offset = 4096, .size = 64}};
    const std::vector<u8> after(64, 0x22);
    // The runtime's own answer decides the order. Had it allowed the upload to run ahead, the
    // earlier copy would have read 0x22 instead of 0x11.
    Upload(buffer, 4096, after, runtime->CanReorderUpload(buffer, first_chunk));
    Finish();
    EXPECT_EQ(ReadBack(reader, 0, 64), std::vector<u8>(64, 0x11));
    EXPECT_EQ(ReadBack(buffer, 4096, 64), after);
}

TEST_F(BufferRuntimeTest, CacheBuffersTakeEveryUsageTheDeviceOffers) {
    MakeRuntime();
    // The expected usage mask below is for a device with both extensions, so their absence stops
    // the test here.
    ASSERT_TRUE(device->Extensions().transform_feedback);
    ASSERT_TRUE(device->Extensions().conditional_rendering);
    Vulkan::Buffer buffer{*runtime, kAddress, 4096};
    ASSERT_FALSE(Seen().buffers.empty());
    // Compared as a whole, so a missing bit fails as well as an extra one.
    EXPECT_EQ(Seen().buffers.back().usage, 0xBFFu);
    EXPECT_EQ(Seen().buffers.back().size, 4096u);
    EXPECT_EQ(buffer.UsageWords().size(), 2u);
}

TEST_F(BufferRuntimeTest, CopiesAndClearsReadBackExactly) {
    MakeRuntime();
    Vulkan::Buffer first{*runtime, kAddress, 4096};
    Vulkan::Buffer second{*runtime, kAddress + 4096, 4096};
    std::vector<u8> bytes(256);
    std::iota(bytes.begin(), bytes.end(), u8{0});
    Upload(first, 0, bytes);
    runtime->ClearBuffer(second, 0, 4096, 0xA5A5A5A5);
    // The second copy ends exactly at byte 256, the end of the uploaded bytes (200 + 56).
    const std::array copies{BufferCopy{.src_offset = 16, .dst_offset = 64, .size = 100},
                            BufferCopy{.src_offset = 200, .dst_offset = 1024, .size = 56}};
    runtime->CopyBuffer(second, first, copies, true);
    // Comes after the copies and touches 16 bytes that neither of them wrote.
    runtime->ClearBuffer(second, 2048, 16, 0x01020304);

    const std::vector<u8> result = ReadBack(second, 0, 4096);
    // Starts from the clear value everywhere, so a write outside the expected ranges shows up in
    // the comparison.
    std::vector<u8> expected(4096, 0xA5);
    std::copy_n(bytes.begin() + 16, 100, expected.begin() + 64);
    std::copy_n(bytes.begin() + 200, 56, expected.begin() + 1024);
    for (u32 i = 0; i < 16; ++i) {
        // The 32-bit clear value lies in memory with its low byte first: 04, 03, 02, 01, then
        // again from 04.
        expected[2048 + i] = static_cast<u8>(0x01020304u >> (8 * (i % 4)));
    }
    EXPECT_EQ(result, expected);
}

TEST_F(BufferRuntimeTest, ReorderedUploadsGoToTheUploadCommandBuffer) {
    MakeRuntime();
    Vulkan::Buffer buffer{*runtime, kAddress, 8192};
    const std::array<u8, 64> ahead{1, 2, 3};
    const std::array<u8, 64> in_order{4, 5, 6};
    // The two uploads go to different pages, so letting the first run ahead cannot change the
    // result.
    Upload(buffer, 4096, ahead, true);
    Upload(buffer, 0, in_order, false);
    Finish();
    ASSERT_EQ(Seen().copies.size(), 2u);
    ASSERT_FALSE(Seen().submits.empty());
    const std::vector<VkCommandBuffer>& submitted = Seen().submits.back();
    ASSERT_EQ(submitted.size(), 2u); // the upload command buffer first
    // Each copy is matched to a command buffer by its handle: the reorderable one is in the buffer
    // submitted first, the other in the one behind it.
    EXPECT_EQ(Seen().copies[0].cmdbuf, submitted[0]);
    EXPECT_EQ(Seen().copies[1].cmdbuf, submitted[1]);
    // Not from the stream buffer: in order, whatever the caller allows.
    Seen().copies.clear();
    Vulkan::Buffer other{*runtime, kAddress + 8192, 4096};
    const std::array copy{BufferCopy{.src_offset = 0, .dst_offset = 0, .size = 64}};
    // Reordering is allowed by the last argument, yet the copy is expected in the second command
    // buffer, because its source is not the stream buffer.
    runtime->CopyBuffer(other, buffer, copy, false, true);
    Finish();
    ASSERT_EQ(Seen().copies.size(), 1u);
    EXPECT_EQ(Seen().copies[0].cmdbuf, Seen().submits.back()[1]);
    // Reading back records copies of its own, so it comes after the checks on the list.
    EXPECT_EQ(ReadBack(buffer, 4096, 3), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(ReadBack(buffer, 0, 3), (std::vector<u8>{4, 5, 6}));
}

// The indices at the bound offset of a quad index buffer.
std::vector<u32> BoundIndices(const Vulkan::QuadIndexBuffer& quads, VkDeviceSize offset, u32 count) {
    // The contents are generated again by Fill() for the buffer's current size and index type;
    // nothing is read from the GPU.
    std::vector<u8> bytes(quads.ByteSizeFor(quads.NumIndices(), quads.IndexType()));
    quads.Fill(bytes);
    const u32 size = Vulkan::QuadIndexBuffer::BytesPerIndex(quads.IndexType());
    std::vector<u32> indices;
    for (u32 i = 0; i < count; ++i) {
        // Zeroed first because the copy below fills only `size` bytes. On a little-endian host
        // those are the low ones, so an 8-bit 5 reads as 5.
        u32 value = 0;
        std::memcpy(&value, bytes.data() + offset + i * size, size);
        indices.push_back(value);
    }
    return indices;
}

// The buffer holds four copies of the quad list, each starting one vertex later than the last, so
// a draw can begin at any vertex. Vertex 5 is 4 * 1 + 1: quad 1 of copy 1.
TEST_F(BufferRuntimeTest, QuadDrawFromVertexFiveBindsItsQuadOfTheSecondCopy) {
    MakeRuntime();
    ASSERT_TRUE(device->Extensions().index_type_uint8);
    runtime->BindQuadIndexBuffer(7, 5, 6);
    Finish();
    const Vulkan::QuadIndexBuffer& quads = runtime->QuadArray();
    // First vertex plus count: the buffer has to cover vertices 0 to 10.
    EXPECT_EQ(quads.NumIndices(), 11u);
    EXPECT_EQ(quads.IndexType(), VK_INDEX_TYPE_UINT8_EXT);
    // 11 vertices hold two whole quads, so this is four copies of two quads with six one-byte
    // indices: 48 bytes.
    EXPECT_EQ(quads.ByteSizeFor(11, quads.IndexType()), 4u * 2 * 6);
    EXPECT_NE(std::ranges::find(Seen().buffers, VkDeviceSize{48}, &SeenBuffer::size), Seen().buffers.end());
    ASSERT_EQ(Seen().index_binds.size(), 1u);
    const SeenIndexBind bind = Seen().index_binds[0];
    EXPECT_EQ(bind.buffer, quads.Handle());
    EXPECT_EQ(bind.type, VK_INDEX_TYPE_UINT8_EXT);
    // Copy 1 is preceded by the two quads of copy 0, and quad 1 by one more, so 3 * 6 = 18 bytes
    // are skipped. There lies the quad of vertices 5 to 8, split into 5, 6, 7 and 5, 7, 8.
    EXPECT_EQ(bind.offset, (2u * 1 + 1) * 6);
    EXPECT_EQ(BoundIndices(quads, bind.offset, 6), (std::vector<u32>{5, 6, 7, 5, 7, 8}));
}

TEST_F(BufferRuntimeTest, QuadIndicesAreSixteenBitWithoutTheExtension) {
    RuntimeOptions options;
    // Either name can provide 8-bit indices, so both are hidden.
    options.hidden_extensions = {"VK_EXT_index_type_uint8", "VK_KHR_index_type_uint8"};
    MakeRuntime(options);
    ASSERT_FALSE(device->Extensions().index_type_uint8);
    runtime->BindQuadIndexBuffer(7, 5, 6);
    Finish();
    EXPECT_EQ(runtime->QuadArray().IndexType(), VK_INDEX_TYPE_UINT16);
    ASSERT_EQ(Seen().index_binds.size(), 1u);
    // The same 18 indices are skipped as with 8-bit ones, now at two bytes each: 36 bytes.
    EXPECT_EQ(Seen().index_binds[0].offset, (2u * 1 + 1) * 6 * 2);
    EXPECT_EQ(BoundIndices(runtime->QuadArray(), Seen().index_binds[0].offset, 6),
              (std::vector<u32>{5, 6, 7, 5, 7, 8}));
}

TEST_F(BufferRuntimeTest, QuadStripsMakeTwoTrianglesOfEachPairOfVertices) {
    MakeRuntime();
    const Vulkan::QuadIndexBuffer& strip = runtime->QuadStrip();
    // A strip needs four vertices for its first quad and two more for each one after it.
    EXPECT_EQ(strip.GetQuadsNum(3), 0u);
    EXPECT_EQ(strip.GetQuadsNum(4), 1u);
    EXPECT_EQ(strip.GetQuadsNum(6), 2u);
    // Three vertices have no quad: nothing to draw, the null buffer bound.
    runtime->BindQuadIndexBuffer(8, 0, 3);
    Finish();
    ASSERT_EQ(Seen().index_binds.size(), 1u);
    EXPECT_EQ(Seen().index_binds[0].buffer, runtime->NullBuffer());
    EXPECT_EQ(Seen().index_binds[0].type, VK_INDEX_TYPE_UINT32);
    // The strip buffer was not grown for a draw without a quad.
    EXPECT_EQ(strip.NumIndices(), 0u);

    runtime->BindQuadIndexBuffer(8, 0, 6);
    Finish();
    ASSERT_EQ(Seen().index_binds.size(), 2u);
    // The first quad uses vertices 0 to 3 and the second 2 to 5, sharing the edge between 2 and 3.
    // Each gives two triangles, hence 12 indices.
    EXPECT_EQ(BoundIndices(strip, Seen().index_binds[1].offset, 12),
              (std::vector<u32>{0, 3, 1, 0, 2, 3, 2, 5, 3, 2, 4, 5}));
}

TEST_F(BufferRuntimeTest, QuadIndexBufferBeyondItsCapBindsTheNullBuffer) {
    MakeRuntime();
    const Vulkan::QuadIndexBuffer& quads = runtime->QuadArray();
    // 32-bit indices, 4 copies of 6 a quad: 96 bytes a quad.
    const u64 inside = Vulkan::QuadIndexBuffer::MAX_SIZE / 96 * 4;
    // `inside` is the largest multiple of four vertices that fits the cap; four more vertices add
    // one quad and go past it.
    EXPECT_LE(quads.ByteSizeFor(inside, VK_INDEX_TYPE_UINT32), Vulkan::QuadIndexBuffer::MAX_SIZE);
    EXPECT_GT(quads.ByteSizeFor(inside + 4, VK_INDEX_TYPE_UINT32), Vulkan::QuadIndexBuffer::MAX_SIZE);

    // The end is the sum of both arguments, 8589934590. It needs 64 bits: in 32 it would wrap to
    // 4294967294, and the message checked below shows the full value.
    runtime->BindQuadIndexBuffer(7, 0xFFFFFFFF, 0xFFFFFFFF);
    // Ends at `inside` + 4, one quad beyond the cap.
    runtime->BindQuadIndexBuffer(7, static_cast<u32>(inside), 4);
    Finish();
    // A refused draw leaves the buffer as it was, still empty here.
    EXPECT_EQ(quads.NumIndices(), 0u);
    ASSERT_EQ(Seen().index_binds.size(), 2u);
    EXPECT_EQ(Seen().index_binds[0].buffer, runtime->NullBuffer());
    EXPECT_EQ(Seen().index_binds[1].buffer, runtime->NullBuffer());
    const std::vector<std::string> lines = TakeMessages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Quad draw reaching vertex 8589934590"), std::string::npos) << lines[0];
    VkBench::ClearCapturedLines();

    // Ends exactly at `inside`, the last size the cap admits, so the real buffer is bound again.
    runtime->BindQuadIndexBuffer(7, static_cast<u32>(inside) - 4, 4);
    Finish();
    EXPECT_EQ(quads.NumIndices(), inside);
    EXPECT_EQ(quads.IndexType(), VK_INDEX_TYPE_UINT32);
    ASSERT_EQ(Seen().index_binds.size(), 3u);
    EXPECT_EQ(Seen().index_binds[2].buffer, quads.Handle());
}

TEST_F(BufferRuntimeTest, VertexBindsAreClippedToTheDeviceBindings) {
    MakeRuntime();
    ASSERT_EQ(device->GetLimits().maxVertexInputBindings, 32u);
    Vulkan::Buffer buffer{*runtime, kAddress, 4096};
    VideoCommon::HostBindings<Vulkan::Buffer> bindings;
    // Slots 30 to 33, while the device has slots 0 to 31: two fit and two do not.
    for (u32 slot = 30; slot < 34; ++slot) {
        bindings.buffers.push_back(&buffer);
        bindings.offsets.push_back(16 * slot);
        bindings.sizes.push_back(64);
        bindings.strides.push_back(16);
    }
    bindings.min_index = 30;
    // Exclusive, one past the last slot.
    bindings.max_index = 34;
    runtime->BindVertexBuffers(bindings);
    // Slot 32 is the first one the device lacks. The bind is dropped whole, which is why only one
    // bind is seen below.
    runtime->BindVertexBuffer(32, buffer, 0, 64, 16);
    Finish();
    ASSERT_EQ(Seen().vertex_binds.size(), 1u);
    EXPECT_EQ(Seen().vertex_binds[0].first, 30u);
    EXPECT_EQ(Seen().vertex_binds[0].count, 2u);
    // The offsets of the slots that are left: 16 * 30 and 16 * 31.
    EXPECT_EQ(Seen().vertex_binds[0].offsets, (std::vector<VkDeviceSize>{480, 496}));
}

TEST_F(BufferRuntimeTest, NullBufferStandsInWithoutNullDescriptors) {
    RuntimeOptions options;
    // Without null descriptors each binding needs a real buffer behind it, so the null buffer must
    // have a handle and a size.
    options.no_null_descriptor = true;
    MakeRuntime(options);
    ASSERT_FALSE(device->IsNullDescriptorSupported());
    Vulkan::Buffer null_buffer{*runtime, VideoCommon::NullBufferParams{}};
    EXPECT_TRUE(null_buffer.IsNull());
    ASSERT_NE(null_buffer.Handle(), VkBuffer{});
    EXPECT_EQ(Seen().buffers.back().size, Vulkan::BufferCacheRuntime::NULL_BUFFER_SIZE);
    // Any request of one format is the one whole-buffer view.
    const VkBufferView view = null_buffer.View(0, 0, ZirerOvod::Surface::PixelFormat::R32G32B32A32_FLOAT);
    EXPECT_NE(view, VkBufferView{});
    // Offset and size make no difference here; only another format gives another view.
    EXPECT_EQ(null_buffer.View(64, 256, ZirerOvod::Surface::PixelFormat::R32G32B32A32_FLOAT), view);
    EXPECT_NE(null_buffer.View(0, 0, ZirerOvod::Surface::PixelFormat::R8_UNORM), view);

    VideoCommon::HostBindings<Vulkan::Buffer> bindings;
    bindings.buffers = {&null_buffer};
    bindings.offsets = {0};
    bindings.sizes = {0};
    bindings.strides = {0};
    bindings.min_index = 0;
    bindings.max_index = 1;
    runtime->BindVertexBuffers(bindings);
    // The bind below writes its descriptor into the guest queue, so space in it is acquired first.
    ASSERT_TRUE(guest_queue->Acquire(*scheduler));
    runtime->BindUniformBuffer(null_buffer, 0, 0);
    Finish();
    // Asked for with size 0, which Vulkan does not accept as a descriptor range, so the whole
    // buffer is described.
    EXPECT_EQ(guest_queue->UpdateData()[0].buffer.range, VK_WHOLE_SIZE);
}

TEST_F(BufferRuntimeTest, NullDescriptorsLeaveTheNullBufferWithoutAHandle) {
    MakeRuntime();
    ASSERT_TRUE(device->IsNullDescriptorSupported());
    Vulkan::Buffer null_buffer{*runtime, VideoCommon::NullBufferParams{}};
    EXPECT_EQ(null_buffer.Handle(), VkBuffer{});
    EXPECT_EQ(null_buffer.View(0, 16, ZirerOvod::Surface::PixelFormat::R8_UNORM), VkBufferView{});
    ASSERT_TRUE(guest_queue->Acquire(*scheduler));
    runtime->BindStorageBuffer(null_buffer, 0, 0, false);
    // With the feature present, Vulkan takes a null handle as the descriptor itself and requires
    // the whole-size range with it.
    EXPECT_EQ(guest_queue->UpdateData()[0].buffer.buffer, VkBuffer{});
    EXPECT_EQ(guest_queue->UpdateData()[0].buffer.range, VK_WHOLE_SIZE);
}

TEST_F(BufferRuntimeTest, EightBitIndicesWithoutAConversionBindTheNullBuffer) {
    RuntimeOptions options;
    // With the index type and 8-bit storage both taken away, 8-bit indices can neither be bound
    // directly nor be read by a shader that widens them.
    options.hidden_extensions = {"VK_EXT_index_type_uint8", "VK_KHR_index_type_uint8"};
    options.no_8bit_storage = true;
    options.driver = VK_DRIVER_ID_QUALCOMM_PROPRIETARY;
    MakeRuntime(options);
    Vulkan::Buffer buffer{*runtime, kAddress, 4096};
    // The second argument is the index format. Format 0 is the 8-bit one that cannot be served,
    // format 1 is bound as 16-bit from the buffer itself, and format 3 is not a known format.
    runtime->BindIndexBuffer(1, 0, 0, 6, buffer, 0, 6);
    runtime->BindIndexBuffer(1, 1, 0, 6, buffer, 0, 12);
    runtime->BindIndexBuffer(1, 3, 0, 6, buffer, 0, 12);
    Finish();
    ASSERT_EQ(Seen().index_binds.size(), 3u);
    EXPECT_EQ(Seen().index_binds[0].buffer, runtime->NullBuffer());
    EXPECT_EQ(Seen().index_binds[1].buffer, buffer.Handle());
    EXPECT_EQ(Seen().index_binds[1].type, VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(Seen().index_binds[2].buffer, runtime->NullBuffer());
    const std::vector<std::string> lines = TakeMessages();
    // One line for each bind that fell back to the null buffer; the 16-bit bind between them logs
    // nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Index format 3"), std::string::npos) << lines[1];
}

TEST_F(BufferRuntimeTest, EightBitIndicesAreWidenedOrExpandedOnTheGpu) {
    RuntimeOptions options;
    options.hidden_extensions = {"VK_EXT_index_type_uint8", "VK_KHR_index_type_uint8"};
    MakeRuntime(options);
    // Here 8-bit storage is left in place, which is what allows the conversion on the GPU.
    ASSERT_TRUE(device->IsStorageBuffer8BitSupported());
    Vulkan::Buffer buffer{*runtime, kAddress, 4096};
    runtime->BindIndexBuffer(1, 0, 0, 6, buffer, 0, 6);
    runtime->BindIndexBuffer(7, 0, 0, 8, buffer, 64, 8);
    Finish();
    ASSERT_EQ(Seen().index_binds.size(), 2u);
    // Neither the source nor the null buffer: the widened indices were written to another buffer,
    // which is bound in their place.
    EXPECT_NE(Seen().index_binds[0].buffer, buffer.Handle());
    EXPECT_NE(Seen().index_binds[0].buffer, runtime->NullBuffer());
    EXPECT_EQ(Seen().index_binds[0].type, VK_INDEX_TYPE_UINT16);
    EXPECT_NE(Seen().index_binds[1].buffer, buffer.Handle());
    // A quad draw is expanded to triangles in the same go, and its indices come out as 32-bit.
    EXPECT_EQ(Seen().index_binds[1].type, VK_INDEX_TYPE_UINT32);
}

// A case without a driver leaves the id that lavapipe reports.
struct DriverCase {
    std::optional<VkDriverId> driver;
    bool limited;
};

class StorageLimit : public BufferRuntimeTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(StorageLimit, FollowsTheDriver) {
    RuntimeOptions options;
    options.driver = GetParam().driver;
    MakeRuntime(options);
    EXPECT_EQ(runtime->HasStorageBufferLimit(), GetParam().limited);
    // ~0u stands for no limit; a limited driver gets the device's own maximum of dynamic storage
    // buffers.
    EXPECT_EQ(runtime->StorageBufferLimit(),
              GetParam().limited ? device->GetLimits().maxDescriptorSetStorageBuffersDynamic : ~0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, StorageLimit,
                         ::testing::Values(DriverCase{std::nullopt, false},
                                           DriverCase{VK_DRIVER_ID_QUALCOMM_PROPRIETARY, true},
                                           DriverCase{VK_DRIVER_ID_ARM_PROPRIETARY, true},
                                           DriverCase{VK_DRIVER_ID_MESA_RADV, false}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) -> std::string {
                             // Turns the missing driver into a value that none of the cases below
                             // match, so it ends in the default. The names must differ from each
                             // other, or the suite could not be registered.
                             switch (info.param.driver.value_or(VK_DRIVER_ID_MAX_ENUM)) {
                             case VK_DRIVER_ID_QUALCOMM_PROPRIETARY: return "qualcomm";
                             case VK_DRIVER_ID_ARM_PROPRIETARY: return "arm";
                             case VK_DRIVER_ID_MESA_RADV: return "radv";
                             default: return "lavapipe";
                             }
                         });

} // namespace
} // namespace BufferRuntimeBench
