/*
 * Checks the position rules of Stream: seeking stays inside the buffer, writing inserts at the
 * position, and reading past the end throws without moving it.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/stream.h"

namespace {

using Common::SeekOrigin;
using Common::Stream;

Stream Holding(std::vector<u8> bytes, s32 position) {
    Stream stream;
    stream.GetBuffer() = std::move(bytes);
    // The seek must follow the buffer assignment, because on the still empty buffer it would be
    // clamped to 0.
    stream.Seek(position, SeekOrigin::Begin);
    return stream;
}

TEST(Stream, SeekClampsToTheBuffer) {
    Stream stream = Holding({'a', 'b'}, 2);
    struct Step {
        s32 offset;
        SeekOrigin origin;
        std::size_t position;
    };
    // The steps run in order on one stream, and Current builds on the position before it. An End
    // offset counts backwards: 1 gives 2 - 1 = 1, and 3 gives -1, which is clamped to 0.
    const Step steps[] = {
        {1, SeekOrigin::End, 1},     {-5, SeekOrigin::Current, 0}, {9, SeekOrigin::Begin, 2},
        {-1, SeekOrigin::Current, 1}, {0, SeekOrigin::End, 2},      {3, SeekOrigin::End, 0},
        {-1, SeekOrigin::Begin, 0},
    };
    for (const Step& step : steps) {
        stream.Seek(step.offset, step.origin);
        EXPECT_EQ(stream.GetPosition(), step.position);
    }
}

TEST(Stream, WriteByteInsertsInsideAndAppendsAtTheEnd) {
    Stream inside = Holding({'a', 'b'}, 0);
    inside.WriteByte('x');
    EXPECT_EQ(inside.GetBuffer(), (std::vector<u8>{'x', 'a', 'b'}));
    // An insert inside the buffer leaves the position where it was, in front of the new byte; only
    // the append below moves it on.
    EXPECT_EQ(inside.GetPosition(), 0u);

    Stream at_end = Holding({'a', 'b'}, 2);
    at_end.WriteByte('x');
    EXPECT_EQ(at_end.GetBuffer(), (std::vector<u8>{'a', 'b', 'x'}));
    EXPECT_EQ(at_end.GetPosition(), 3u);
}

TEST(Stream, ReadByteAtTheEndThrowsAndKeepsThePosition) {
    Stream stream = Holding({'a', 'b'}, 1);
    EXPECT_EQ(stream.ReadByte(), 'b');
    EXPECT_EQ(stream.GetPosition(), 2u);
    // Caught by hand because the message is compared too, not just the exception type.
    try {
        (void)stream.ReadByte();
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Attempting to read a byte not within the buffer range");
    }
    EXPECT_EQ(stream.GetPosition(), 2u);
    EXPECT_THROW((void)Stream{}.ReadByte(), std::out_of_range);
}

} // namespace
