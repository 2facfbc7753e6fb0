// Transform-feedback byte counts of real captures on lavapipe (16 bytes a
// point), the primitives made of them and of faked byte counts at another
// stride, and the conversion of vertices to primitives by topology.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "query_runtime_fixture.h"

namespace QueryRuntimeBench {
namespace {

using VideoCommon::QueryFlagBits;

constexpr u64 kBytesReport = GpuMemoryFixture::kDeviceBase + 0x6000;
constexpr u64 kPrimitivesReport = GpuMemoryFixture::kDeviceBase + 0x6100;

class TransformFeedbackTest : public QueryRuntimeTest {
protected:
    // Buffer 0 enabled, fed by `stream` at `stride` bytes a vertex, for
    // draws of `topology`.
    void Registers(u32 stream, u32 topology, u32 stride = 16) {
        auto& regs = maxwell3d->regs;
        regs.Write(0xE0, 1);
        regs.Write(0x1C0, stream);
        regs.Write(0x1C2, stride);
        regs.Write(0x1D1, 1);
        const_cast<Tegra::Engines::Maxwell3D::DrawManager::DrawState&>(maxwell3d->draw_manager->GetDrawState())
            .topology = topology;
    }
    // The query cache's asynchronous flush of the two streamers: pushed
    // dependents first, popped after the fence in the other order.
    void Flush() {
        Primitives().PushUnsyncedQueries();
        Bytes().PushUnsyncedQueries();
        FinishAll();
        Bytes().PopUnsyncedQueries();
        Primitives().PopUnsyncedQueries();
    }
};

TEST_F(TransformFeedbackTest, TwelvePointsAtStride16Are192Bytes) {
    MakeQueryRuntime();
    ASSERT_TRUE(device->Extensions().transform_feedback);
    Registers(0, 0);
    CapturePoints(12);
    EXPECT_EQ(Bytes().BufferCount(), 1u);
    EXPECT_EQ(Bytes().StreamMask(), 1u);
    const u64 id = Bytes().WriteCounter(kBytesReport, false, 0, 0u);
    EXPECT_FALSE(Bytes().GetQuery(id)->Has(QueryFlagBits::IsFinalValueSynced));
    SyncOnGpu(Bytes());
    Flush();
    EXPECT_EQ(GuestVisible32(kBytesReport), 192u);
    EXPECT_EQ(Bytes().GetQuery(id)->value, 192u);

    // Resumed from the saved counter.
    CapturePoints(12);
    const u64 again = Bytes().WriteCounter(kBytesReport + 4, false, 0, 0u);
    Flush();
    EXPECT_EQ(Bytes().GetQuery(again)->value, 384u);
}

TEST_F(TransformFeedbackTest, PrimitivesFollowTheOutputTopology) {
    for (const auto& [topology, primitives] : {std::pair<u32, u64>{0, 12}, std::pair<u32, u64>{4, 4}}) {
        SCOPED_TRACE(topology);
        MakeQueryRuntime();
        Registers(0, topology);
        CapturePoints(12);
        // No byte-count report of the stream yet: the primitives report
        // makes its own.
        const u64 id = Primitives().WriteCounter(kPrimitivesReport, false, 0, 0u);
        Flush();
        EXPECT_TRUE(Primitives().GetQuery(id)->Has(QueryFlagBits::IsFinalValueSynced));
        EXPECT_EQ(Primitives().GetQuery(id)->value, primitives);
        TearDown();
        SetUp();
    }
}

// A primitives report after a byte-count report of its stream divides the
// bytes that report left in guest memory (faked here) by the stream's
// stride: 30 bytes at 12 a vertex are 2 vertices, no whole triangle.
TEST_F(TransformFeedbackTest, PrimitivesDivideTheReportedBytesByTheStride) {
    MakeQueryRuntime();
    Registers(0, 4, 12);
    CapturePoints(1); // takes the stream's stride and topology from the registers
    Bytes().WriteCounter(kBytesReport, false, 0, 0u);
    Flush();
    for (const auto& [bytes, triangles] : {std::pair<u32, u64>{30, 0}, std::pair<u32, u64>{35, 0},
                                           std::pair<u32, u64>{36, 1}, std::pair<u32, u64>{72, 2}}) {
        SCOPED_TRACE(bytes);
        world.dmm->WriteBlockUnsafe(kBytesReport, &bytes, sizeof(bytes));
        const u64 id = Primitives().WriteCounter(kPrimitivesReport, false, 0, 0u);
        Flush();
        EXPECT_TRUE(Primitives().GetQuery(id)->Has(QueryFlagBits::IsFinalValueSynced));
        EXPECT_EQ(Primitives().GetQuery(id)->value, triangles);
    }
}

TEST_F(TransformFeedbackTest, AStreamOutOfRangeIsLoggedAndCountsNothing) {
    MakeQueryRuntime();
    Registers(5, 0);
    CapturePoints(1);
    const auto lines = VkBench::LinesContaining("TransformFeedback stream 5 out of range");
    EXPECT_FALSE(lines.empty());
    VkBench::ClearCapturedLines();
    EXPECT_EQ(Bytes().StreamMask(), 0u);
    for (const u32 stream : {0u, 5u}) {
        const u64 id = Bytes().WriteCounter(kBytesReport, false, 0, stream);
        EXPECT_TRUE(Bytes().GetQuery(id)->Has(QueryFlagBits::IsFinalValueSynced));
        EXPECT_EQ(Bytes().GetQuery(id)->value, 0u);
    }
    EXPECT_FALSE(Bytes().HasUnsyncedQueries());
}

TEST(PrimitivesFromVertices, ByTopology) {
    struct Row {
        u32 topology;
        u64 vertices;
        u32 patch_vertices;
        u64 primitives;
    };
    for (const Row row : {Row{4, 30 / 12, 1, 0}, Row{4, 36 / 12, 1, 1}, Row{0, 12, 1, 12}, Row{1, 5, 1, 2},
                          Row{2, 1, 1, 0}, Row{2, 2, 1, 2}, Row{3, 1, 1, 0}, Row{3, 4, 1, 3}, Row{5, 2, 1, 0},
                          Row{5, 5, 1, 3}, Row{6, 5, 1, 3}, Row{7, 9, 1, 2}, Row{8, 2, 1, 0}, Row{8, 6, 1, 2},
                          Row{9, 2, 1, 0}, Row{9, 7, 1, 1}, Row{10, 8, 1, 2}, Row{11, 3, 1, 0}, Row{11, 6, 1, 3},
                          Row{12, 12, 1, 2}, Row{13, 4, 1, 0}, Row{13, 9, 1, 2}, Row{14, 9, 3, 3},
                          Row{14, 9, 0, 9}, Row{15, 7, 1, 7}}) {
        EXPECT_EQ(Vulkan::PrimitivesFromVertices(row.topology, row.vertices, row.patch_vertices), row.primitives)
            << row.topology << " " << row.vertices;
    }
}

} // namespace
} // namespace QueryRuntimeBench
