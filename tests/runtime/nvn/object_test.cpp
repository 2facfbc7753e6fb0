// Object headers: the bytes written, and every misuse a fatal stop with its
// text: wrong type, finalised, copied, copied back after Finalize, forged.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../sanitizer.h"
#include "bench.h"
#include "memory/memory.h"
#include "nvn/object.h"

namespace {

using nvn_test::Call;
using nvn_test::InChild;

// Tests share two helpers: NewPool gives a live object whose header can be inspected or damaged,
// and Hex renders its address as the fatal texts print it.
class Header : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        nvn_test::InstallLayer();
    }

    // An initialised memory pool object on 64 KiB of fresh storage.
    static uint64_t NewPool() {
        const uint64_t storage = nvn_test::Alloc(0x10000, 0x1000);
        const uint64_t builder = nvn_test::Alloc(64);
        const uint64_t pool = nvn_test::Alloc(256);
        Call("nvnMemoryPoolBuilderSetDefaults", {builder});
        Call("nvnMemoryPoolBuilderSetStorage", {builder, storage, 0x10000});
        // EXPECT rather than ASSERT, because a function that returns a value cannot use gtest's
        // ASSERT macros.
        EXPECT_EQ(Call("nvnMemoryPoolInitialize", {pool, builder}), 1u);
        return pool;
    }

    // Unpadded lower-case hex with a 0x prefix. The longest result is 2 + 16 digits plus the
    // terminator, 19 bytes, so 24 are enough.
    static std::string Hex(uint64_t value) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
        return text;
    }
};

TEST_F(Header, InitializeWritesMagicTypeSelfAndHost) {
    const uint64_t pool = NewPool();
    // The header is 24 bytes: a 32-bit magic, a 32-bit type, the object's own address at +8 and
    // the host pointer at +16.
    uint8_t bytes[24];
    rt::g_mem.Read(pool, bytes, sizeof bytes);
    // Read as a little-endian word, the first four bytes are 0x4C4E564E, the header value the
    // fatal texts below print. The second word is the type, 4 for a memory pool.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0x4E, 0x56, 0x4E, 0x4C, 4, 0, 0, 0}));
    EXPECT_EQ(nvn_test::Read<uint64_t>(pool + 8), pool);
    EXPECT_EQ(nvn_test::Read<uint64_t>(pool + 16),
              reinterpret_cast<uint64_t>(rt::nvn::ObjectOf(pool, rt::nvn::Type::memoryPool)));
    // Asking for another type gives null here, while ObjectOf stops the run for the same mismatch.
    EXPECT_EQ(rt::nvn::FindObject(pool, rt::nvn::Type::buffer), nullptr);

    Call("nvnMemoryPoolFinalize", {pool});
    rt::g_mem.Read(pool, bytes, sizeof bytes);
    // Finalize clears the magic and the host pointer but leaves the type and the self address,
    // which is why a finalised pool is still reported below as type 4.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(nvn_test::Read<uint64_t>(pool + 8), pool);
    EXPECT_EQ(nvn_test::Read<uint64_t>(pool + 16), 0u);
    EXPECT_EQ(rt::nvn::FindObject(pool, rt::nvn::Type::memoryPool), nullptr);
    EXPECT_EQ(rt::nvn::FindObject(nvn_test::Alloc(64), rt::nvn::Type::memoryPool), nullptr);
}

TEST_F(Header, TypeNamesOutsideTheTableAreQuestionMarks) {
    EXPECT_STREQ(rt::nvn::TypeName(static_cast<rt::nvn::Type>(0)), "?");
    EXPECT_STREQ(rt::nvn::TypeName(rt::nvn::Type::device), "device");
    EXPECT_STREQ(rt::nvn::TypeName(rt::nvn::Type::window), "window");
    EXPECT_STREQ(rt::nvn::TypeName(static_cast<rt::nvn::Type>(14)), "?");
}

TEST_F(Header, MisusedObjectsStopTheRunWithTheirText) {
    // One misused object and the text that follows "[rt] FATAL: " when it is used.
    struct Case {
        const char* what;
        uint64_t address;    // passed to nvnMemoryPoolGetSize (or nvnBufferGetSize)
        bool as_buffer;
        std::string fatal;
    };
    std::vector<Case> cases;

    // The header is intact, so the text shows the right magic and type 4. The call is what does
    // not fit, since it asks for a buffer.
    const uint64_t wrong = NewPool();
    cases.push_back({"wrong type", wrong, true,
                     "nvn: " + Hex(wrong) + " is not an initialized NVNbuffer (header 0x4c4e564e, type 4)"});

    const uint64_t finalised = NewPool();
    Call("nvnMemoryPoolFinalize", {finalised});
    cases.push_back({"finalised", finalised, false,
                     "nvn: " + Hex(finalised) + " is not an initialized NVNmemoryPool (header 0x00000000, type 4)"});

    const uint64_t original = NewPool();
    const uint64_t copy = nvn_test::Alloc(256);
    // Guest addresses are offsets from WindowBase. The copied header still holds the original's
    // address at +8, and that mismatch with its own location gives the copy away.
    std::memcpy(rt::g_mem.WindowBase() + copy, rt::g_mem.WindowBase() + original, 256);
    cases.push_back({"copied", copy, false,
                     "nvn: the game copied an initialized NVNmemoryPool from " + Hex(original) + " to " + Hex(copy) +
                         "; copies are not supported yet"});

    // Copied elsewhere with its self address rewritten: still a copy.
    const uint64_t relabelled = nvn_test::Alloc(256);
    std::memcpy(rt::g_mem.WindowBase() + relabelled, rt::g_mem.WindowBase() + original, 256);
    // The header alone now looks right for this address. The expected text still names the
    // original, so that address has to come from something other than the rewritten field.
    nvn_test::Write<uint64_t>(relabelled + 8, relabelled);
    cases.push_back({"relabelled copy", relabelled, false,
                     "nvn: the game copied an initialized NVNmemoryPool from " + Hex(original) + " to " +
                         Hex(relabelled) + "; copies are not supported yet"});

    // The header saved before Finalize and written back after it: the host
    // pointer names a deleted object.
    const uint64_t restored = NewPool();
    uint8_t saved[24];
    // Must be read before Finalize, which zeroes the magic and the host pointer.
    rt::g_mem.Read(restored, saved, sizeof saved);
    Call("nvnMemoryPoolFinalize", {restored});
    rt::g_mem.Write(restored, saved, sizeof saved);
    cases.push_back({"copied back after Finalize", restored, false,
                     "nvn: " + Hex(restored) + " is not an initialized NVNmemoryPool (header 0x4c4e564e, type 4)"});

    const uint64_t forged = nvn_test::Alloc(256);
    // Magic, type and self address are all made correct, so the host pointer written at +16 is the
    // only field left to reject.
    const uint32_t header[2] = {0x4C4E564E, 4};
    rt::g_mem.Write(forged, header, sizeof header);
    nvn_test::Write<uint64_t>(forged + 8, forged);
    nvn_test::Write<uint64_t>(forged + 16, 0x12345678);
    cases.push_back({"forged", forged, false,
                     "nvn: " + Hex(forged) + " is not an initialized NVNmemoryPool (header 0x4c4e564e, type 4)"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fatal stop ends the process, so each call runs in a child and the parent judges its
        // exit code and output.
        const auto run = InChild([&] { Call(c.as_buffer ? "nvnBufferGetSize" : "nvnMemoryPoolGetSize", {c.address}); });
        EXPECT_EQ(run.code, 70);
        EXPECT_EQ(run.CountStartingWith("[rt] FATAL: " + c.fatal), 1u) << run.Text();
        // FindObject trusts a forged or stale pointer no more than ObjectOf.
        if (std::string(c.what) == "forged" || std::string(c.what) == "copied back after Finalize") {
            // These two headers have a fitting magic, type and self address but no live host
            // object behind them. FindObject then stops the run instead of returning null as it
            // does for a finalised header.
            const auto find = InChild([&] { rt::nvn::FindObject(c.address, rt::nvn::Type::memoryPool); });
            EXPECT_EQ(find.code, 70);
            EXPECT_EQ(find.CountStartingWith("[rt] FATAL: " + c.fatal), 1u) << find.Text();
        }
    }
}

// Every type initialised twice at one address without Finalize: the first
// host object is gone (its header, written back, names no live object) and
// the second answers. A memory pool initialised again on its own storage
// is no second pool on that storage.
TEST_F(Header, InitializingAgainEndsTheFirstObject) {
    using rt::nvn::Type;
    // Backs the buffer, event, texture and both descriptor pools below. The memory pool case gets
    // separate storage, so initialising it does not touch this one.
    const uint64_t storage_pool = NewPool();
    const uint64_t device = nvn_test::Alloc(256);
    // The device is set up here because nvnSyncInitialize takes one as its argument.
    const uint64_t device_builder = nvn_test::Alloc(64);
    Call("nvnDeviceBuilderSetDefaults", {device_builder});
    Call("nvnDeviceInitialize", {device, device_builder});
    const uint64_t pool_builder = nvn_test::Alloc(64);
    Call("nvnMemoryPoolBuilderSetDefaults", {pool_builder});
    Call("nvnMemoryPoolBuilderSetStorage", {pool_builder, nvn_test::Alloc(0x10000, 0x1000), 0x10000});
    const uint64_t buffer_builder = nvn_test::Alloc(64);
    Call("nvnBufferBuilderSetDefaults", {buffer_builder});
    Call("nvnBufferBuilderSetStorage", {buffer_builder, storage_pool, 0, 256});
    const uint64_t sampler_builder = nvn_test::Alloc(64);
    Call("nvnSamplerBuilderSetDefaults", {sampler_builder});
    const uint64_t event_builder = nvn_test::Alloc(16);
    Call("nvnEventBuilderSetStorage", {event_builder, storage_pool, 0x100});
    const uint64_t texture_builder = nvn_test::Alloc(96);
    Call("nvnTextureBuilderSetDefaults", {texture_builder});
    Call("nvnTextureBuilderSetSize2D", {texture_builder, 16, 16});
    Call("nvnTextureBuilderSetFormat", {texture_builder, 37});
    Call("nvnTextureBuilderSetStorage", {texture_builder, storage_pool, 0});
    struct Case {
        Type type;
        // Takes the address as a parameter so that the same call can be made twice on one block.
        // Builders are captured by reference and outlive the loop.
        std::function<void(uint64_t)> initialize;
    };
    const Case cases[] = {
        {Type::device, [&](uint64_t at) { Call("nvnDeviceInitialize", {at, device_builder}); }},
        {Type::memoryPool, [&](uint64_t at) { Call("nvnMemoryPoolInitialize", {at, pool_builder}); }},
        {Type::buffer, [&](uint64_t at) { Call("nvnBufferInitialize", {at, buffer_builder}); }},
        {Type::sampler, [&](uint64_t at) { Call("nvnSamplerInitialize", {at, sampler_builder}); }},
        {Type::sync, [&](uint64_t at) { Call("nvnSyncInitialize", {at, device}); }},
        {Type::event, [&](uint64_t at) { Call("nvnEventInitialize", {at, event_builder}); }},
        {Type::texture, [&](uint64_t at) { Call("nvnTextureInitialize", {at, texture_builder}); }},
        {Type::texturePool, [&](uint64_t at) { Call("nvnTexturePoolInitialize", {at, storage_pool, 0, 16}); }},
        {Type::samplerPool, [&](uint64_t at) { Call("nvnSamplerPoolInitialize", {at, storage_pool, 0, 16}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rt::nvn::TypeName(c.type));
        const auto run = InChild([&] {
            const uint64_t at = nvn_test::Alloc(256);
            c.initialize(at);
            // Saved between the two calls, since the second one overwrites the header in place.
            uint8_t first[24];
            rt::g_mem.Read(at, first, sizeof first);
            c.initialize(at);
            // Printed rather than expected, because the parent sees only the child's exit code and
            // output.
            std::fprintf(stderr, "second answers %d\n", rt::nvn::ObjectOf(at, c.type) != nullptr);
            uint8_t second[sizeof first];
            rt::g_mem.Read(at, second, sizeof second);
            // The allocator may give the second host object the first's
            // address (the first ends before the second is made, and only a
            // sanitizer's allocator holds freed blocks back): the first
            // header is then the second's, byte for byte, and names it.
            if (std::memcmp(first, second, sizeof first) == 0) {
                std::fprintf(stderr, "the same header\n");
                // _Exit skips destructors and exit handlers and need not flush buffered streams,
                // so the markers go to stderr, which is not fully buffered.
                std::_Exit(0);
            }
            rt::g_mem.Write(at, first, sizeof first);
            // The self address and type still match, so only the stale host pointer can make this
            // call stop. If it returned, the child would not end with code 70.
            rt::nvn::ObjectOf(at, c.type);
        });
        // With identical headers there is no stale one to write back, so only the second object's
        // answer is checked.
        if (run.Has("the same header")) {
            EXPECT_EQ(run.code, 0) << run.Text();
            EXPECT_TRUE(run.Has("second answers 1")) << run.Text();
            continue;
        }
        EXPECT_EQ(run.code, 70) << run.Text();
        EXPECT_TRUE(run.Has("second answers 1")) << run.Text();
        EXPECT_EQ(run.CountStartingWith("[rt] FATAL: nvn: "), 1u) << run.Text();
        // The address was allocated inside the child and is unknown here, so the text is matched
        // from after it up to the type name.
        EXPECT_TRUE(run.Text().find(std::string(" is not an initialized NVN") + rt::nvn::TypeName(c.type) + " (") !=
                    std::string::npos)
            << run.Text();
    }
}

} // namespace
