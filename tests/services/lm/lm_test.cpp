// The log service: packets of chunks become one escaped line each, malformed
// lengths drop the chunk or the packet; the error-context service answers
// no command.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "../common/child_stderr.h"
#include "../common/service_calls.h"
#include "services/lm.h"
#include "service_bench.h"

namespace {

using namespace services_test;
using Bytes8 = std::vector<uint8_t>;

// Cuts the value into seven-bit groups, lowest first, and sets bit 7 on every byte but the last.
// 200 is 0x48 plus 1 times 128, so it becomes 0xC8, 0x01. The do-while gives 0 its one byte, 0x00,
// which the length of an empty chunk needs.
Bytes8 Leb128(uint64_t value) {
    Bytes8 bytes;
    do {
        const uint8_t group = value & 0x7F;
        value >>= 7;
        // The shift has already run, so value holds what is still to be written; nonzero means
        // another byte follows.
        bytes.push_back(value != 0 ? group | 0x80 : group);
    } while (value != 0);
    return bytes;
}

// A 24-byte header with the severity at byte 18 (the other bytes, the
// header's own length field among them, hold noise the reader ignores).
Bytes8 Header(uint8_t severity) {
    Bytes8 header(24, 0xA5);
    header[18] = severity;
    return header;
}

// Key, length, data, with the length taken from the data, so the chunk is well formed. Cases that
// need a bad length spell out raw bytes instead. Key 5 carries the function name and key 2 the
// text.
Bytes8 Chunk(uint8_t key, const std::string& data) {
    Bytes8 chunk{key};
    const Bytes8 length = Leb128(data.size());
    chunk.insert(chunk.end(), length.begin(), length.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

// A bare {2, 100} among the parts is two bytes of those values and {5} is one byte, since a braced
// list picks the vector's initializer-list constructor. Bytes8(5, 'x') in parentheses is five
// copies.
Bytes8 Join(std::initializer_list<Bytes8> parts) {
    Bytes8 all;
    for (const Bytes8& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Line(const Bytes8& packet) { return rt::LogPacketLine(packet); }

const std::string kMain = "Main";
// Built by count, because a string made from a literal NUL would end before it and be empty.
const std::string kNul(1, '\0');

TEST(LogPacket, ChunksMakeOneLine) {
    struct Case {
        const char* what;
        Bytes8 packet;
        std::string line;
    };
    // Rows with a malformed tail put a sound text chunk first, to show that just the tail is lost:
    // {2, 100} claims 100 bytes where 5 follow, and 0x85 promises another length byte where the
    // packet ends. The 64-bit length is 2^64 - 1, which would wrap if added to a position. "ab"
    // and "cd" with their NULs give "ab", not "abcd", so the cut at the NUL comes after the texts
    // are joined.
    const Case cases[] = {
        {"header only", Header(2), ""},
        {"shorter than the header", Bytes8(23, 0), ""},
        {"empty", {}, ""},
        {"function and text", Join({Header(2), Chunk(5, kMain), Chunk(2, "hello\n")}), "lm   [sev 2] Main hello"},
        {"text only", Join({Header(2), Chunk(2, "hello\n")}), "lm   [sev 2] hello"},
        {"function only", Join({Header(2), Chunk(5, kMain)}), ""},
        {"texts join", Join({Header(0), Chunk(2, "hel"), Chunk(2, "lo")}), "lm   [sev 0] hello"},
        {"later function wins", Join({Header(1), Chunk(5, "A"), Chunk(2, "x"), Chunk(5, "B")}), "lm   [sev 1] B x"},
        {"trailing newlines and NULs go", Join({Header(3), Chunk(2, "hi\n" + kNul + "\n" + kNul)}), "lm   [sev 3] hi"},
        {"text ends at its first NUL", Join({Header(2), Chunk(2, "ab" + kNul), Chunk(2, "cd" + kNul)}),
         "lm   [sev 2] ab"},
        {"only newlines and NULs", Join({Header(2), Chunk(2, "\n" + kNul + "\n")}), ""},
        {"other keys passed over", Join({Header(2), Chunk(7, "skip"), Chunk(2, "t"), Chunk(0, "z")}),
         "lm   [sev 2] t"},
        {"severity as unsigned", Join({Header(255), Chunk(2, "t")}), "lm   [sev 255] t"},
        {"last byte a key: empty function", Join({Header(2), Chunk(5, kMain), Chunk(2, "hi"), {5}}),
         "lm   [sev 2] hi"},
        {"chunk past the end dropped, earlier kept", Join({Header(2), Chunk(2, "kept"), {2, 100}, Bytes8(5, 'x')}),
         "lm   [sev 2] kept"},
        {"length cut by the end", Join({Header(2), Chunk(2, "kept"), {2, 0x85}}), "lm   [sev 2] kept"},
        // Ten length bytes with the top group at bit 63: read, far too long.
        {"64-bit length", Join({Header(2), Chunk(2, "kept"), {2}, Bytes8(9, 0xFF), {0x01}}), "lm   [sev 2] kept"},
        {"control bytes escaped",
         Join({Header(2), Chunk(5, "f\nn"), Chunk(2, "\x1b[2J\tred\\")}), "lm   [sev 2] f\\x0an \\x1b[2J\\x09red\\\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(c.packet), c.line) << c.what;
}

TEST(LogPacket, LengthOf200TakesTwoBytes) {
    const std::string text(200, 'w');
    const Bytes8 packet = Join({Header(2), Chunk(2, text)});
    // The 24-byte header and the key put the length at bytes 25 and 26. Checking them here proves
    // that the line below comes from a two-byte length.
    EXPECT_EQ(Bytes8(packet.begin() + 25, packet.begin() + 27), (Bytes8{0xC8, 0x01}));
    EXPECT_EQ(Line(packet), "lm   [sev 2] " + text);
}

// Unlike a chunk that runs past the end, this fault also discards the text read before it. The
// reported position is the chunk's key: 24 header bytes, then key, length and seven letters of
// "earlier", make 33.
TEST(LogPacket, OverlongLengthDropsThePacket) {
    for (const size_t continuation : {10u, 11u, 20u}) {
        // Ten continuation bytes and the closing 0x00 make eleven, the shortest length that is
        // refused.
        Bytes8 length(continuation, 0x80);
        length.push_back(0x00);
        const std::string line = Line(Join({Header(2), Chunk(2, "earlier"), {2}, length, Chunk(2, "later")}));
        EXPECT_EQ(line, "lm   dropped a log packet: the length of the chunk at byte 33 runs past 10 bytes")
            << continuation;
    }
    // Nine continuation bytes and a last one: ten bytes, still a length (0).
    Bytes8 ten(9, 0x80);
    ten.push_back(0x00);
    // The middle chunk has no data, so "b" appears in the line just when the reader resumes right
    // after the tenth length byte.
    EXPECT_EQ(Line(Join({Header(2), Chunk(2, "a"), {2}, ten, Chunk(2, "b")})), "lm   [sev 2] ab");
}

class LogService : public BenchTest {
protected:
    // Sends the packet to Log in input buffer 0 and returns what was
    // logged, without the IPC trace's lines.
    std::string Logged(rt::Service& logger, const Bytes8& packet) {
        rt::IpcContext context = rt::bench::MakeContext(0);
        // An empty packet leaves the request with no input buffer at all, rather than one of size
        // 0.
        if (!packet.empty()) context.a = {{bench->Put(packet), packet.size()}};
        std::istringstream log(StderrOf([&] { logger.Handle(context); }));
        EXPECT_EQ(context.result, 0u);
        EXPECT_TRUE(context.out.empty());
        std::string lines;
        for (std::string line; std::getline(log, line);) {
            // rfind from position 0 tests for a prefix. getline strips the newline, so it is put
            // back and expected strings end in one.
            if (line.rfind("[rt] ipc  ", 0) != 0) lines += line + "\n";
        }
        return lines;
    }
};

TEST_F(LogService, LogsOneLinePerPacketWithText) {
    auto lm = rt::MakeService("lm");
    auto first = Open(*lm, 0);
    auto second = Open(*lm, 0);
    EXPECT_EQ(first->name, "lm:ILogger");
    // Each open makes its own logger object, though both write to the same log under the same
    // prefix.
    EXPECT_NE(first, second);
    EXPECT_EQ(Logged(*first, Join({Header(2), Chunk(5, kMain), Chunk(2, "hello\n")})),
              "[rt] lm   [sev 2] Main hello\n");
    EXPECT_EQ(Logged(*second, Join({Header(2), Chunk(2, "hello\n")})), "[rt] lm   [sev 2] hello\n");
    EXPECT_EQ(Logged(*first, Header(2)), "");
    EXPECT_EQ(Logged(*first, {}), "");
    const rt::IpcContext destination = CallOk(*first, 1, {1, 0, 0, 0});
    EXPECT_TRUE(destination.out.empty());
}

TEST_F(LogService, CommandsOutsideTheTablesStop) {
    struct Case {
        const char* port;
        uint32_t command;
        const char* message;
    };
    for (const Case& c : {Case{"ectx:aw", 0, "unimplemented command 0 on ectx:aw"},
                          Case{"ectx:aw", 1, "unimplemented command 1 on ectx:aw"},
                          Case{"lm", 1, "unimplemented command 1 on lm "}}) {
        // The stop ends the process, so EXPECT_EXIT runs the call in a child and matches the
        // message as a pattern on its stderr. The blank after "lm" in the last row keeps
        // "lm:ILogger" from matching; command 1 is known to the logger but not to lm itself.
        auto service = rt::MakeService(c.port);
        ASSERT_TRUE(service) << c.port;
        EXPECT_EXIT(Call(*service, c.command), ::testing::ExitedWithCode(70), c.message);
    }
    auto logger = Open(*rt::MakeService("lm"), 0);
    EXPECT_EXIT(Call(*logger, 2), ::testing::ExitedWithCode(70), "unimplemented command 2 on lm:ILogger");
}

} // namespace
