// The graphic-buffer queue's transactions on request parcels given as hex
// (or built and checked against hex once): lenient argument reading, the
// reply parcels, the dequeue order and its blocking, registration, and the
// fatal stops of malformed or unsupported requests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "../common/child_stderr.h"
#include "display_kit.h"

namespace {

using namespace display_test;
using rt::vi::SlotState;
using rt::vi::Transact;

// A reply without data: {size 4, 16, 0, 20} and status 0.
const std::vector<uint8_t> kEmptyReply = Hex("04000000 10000000 00000000 14000000 | 00000000");

class BufferQueueTest : public ::testing::Test {};

TEST_F(BufferQueueTest, RequestParcelBuilderMatchesTheWireLayout) {
    EXPECT_EQ(Request({5, 9}), Hex("14000000 10000000 00000000 24000000 | 00000000 00000000 00000000 | "
                                   "05000000 09000000"));
}

// Parcels whose arguments all read as 0: RequestBuffer then asks for
// slot 0, which has no buffer, while slot 5 has one.
TEST_F(BufferQueueTest, MalformedParcelsReadArgumentsAsZero) {
    auto& queue = NewQueue();
    Register(queue, 5);
    const std::vector<uint8_t> i32_zero_reply = Hex("08000000 10000000 00000000 18000000 | 00000000 00000000");
    const struct {
        const char* what;
        std::vector<uint8_t> parcel;
    } cases[] = {
        {"empty", {}},
        {"15 bytes", Hex("08000000 10000000 00000000 180000")},
        {"data past the end", Hex("10000000 10000000 00000000 20000000 | 00000000 00000000 00000000")},
        {"data offset wraps", Hex("08000000 F8FFFFFF 00000000 00000000 | 00000000 00000000 05000000 05000000")},
        {"data under 8 bytes", Hex("04000000 10000000 00000000 14000000 | 05000000")},
        {"slot past the data", Hex("0c000000 10000000 00000000 1c000000 | 00000000 00000000 00000000 05000000")},
        // Name lengths whose first argument lies outside the data section;
        // in 32 bits, 2n + 5 of 0x7fffffff wraps to 3 and the argument
        // would be read from position 8 (which holds 5).
        {"huge name length",
         Hex("10000000 10000000 00000000 20000000 | 00000000 ffffff7f 05000000 05000000")},
        {"most negative name length",
         Hex("10000000 10000000 00000000 20000000 | 00000000 00000080 05000000 05000000")},
        {"negative name length", Hex("10000000 10000000 00000000 20000000 | 05000000 f6ffffff 05000000 05000000")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Transact(queue, kRequestBuffer, c.parcel), i32_zero_reply) << c.what;
    }
    // The control: slot 5 named properly returns its buffer.
    EXPECT_EQ(Words(Transact(queue, kRequestBuffer, Request({5})))[4], 1u);
}

TEST_F(BufferQueueTest, RepliesOfTheFixedTransactions) {
    auto& queue = NewQueue();
    const struct {
        uint32_t code;
        std::vector<uint8_t> reply;
    } cases[] = {
        {2, kEmptyReply},  // SetBufferCount
        {11, kEmptyReply}, // Disconnect
        {kQuery, Hex("08000000 10000000 00000000 18000000 | 00000000 00000000")},
        {kConnect, Hex("14000000 10000000 00000000 24000000 | 00050000 d0020000 00000000 00000000 00000000")},
        {kCancel, kEmptyReply},
    };
    for (const auto& c : cases) EXPECT_EQ(Transact(queue, c.code, Request({99})), c.reply) << c.code;
}

TEST_F(BufferQueueTest, DequeueWithoutBuffersCyclesAndNeverBlocks) {
    auto& queue = NewQueue();
    EXPECT_EQ(Transact(queue, kDequeue, Request({})),
              Hex("38000000 10000000 00000000 48000000 | 00000000 01000000 24000000 00000000 | "
                  "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 | 00000000"));
    std::vector<uint32_t> slots;
    for (int i = 0; i < 16; ++i) slots.push_back(Dequeue(queue));
    EXPECT_EQ(slots, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
    for (const auto& slot : queue.slots) EXPECT_EQ(slot.state, SlotState::Free);
}

TEST_F(BufferQueueTest, DequeueTakesFreeRegisteredSlotsFromTheCursor) {
    auto& queue = NewQueue();
    for (uint32_t slot = 0; slot < 3; ++slot) Register(queue, slot, {.nvmap_id = 10 + slot});
    EXPECT_EQ(Dequeue(queue), 0u);
    EXPECT_EQ(Dequeue(queue), 1u);
    EXPECT_EQ(Dequeue(queue), 2u);
    EXPECT_EQ(queue.slots[1].state, SlotState::Dequeued);
    // Freed slot 0 is found by the search from slot 3, which wraps.
    EXPECT_EQ(Transact(queue, kCancel, Request({0})), kEmptyReply);
    EXPECT_EQ(Dequeue(queue), 0u);
    // Cancelling a slot that is not dequeued, or out of range, changes nothing.
    Transact(queue, kCancel, Request({5}));
    Transact(queue, kCancel, Request({16}));
    Transact(queue, kCancel, Request({99}));
    for (uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(queue.slots[slot].state, SlotState::Dequeued) << slot;
}

// Every registered slot busy: the dequeue waits until a slot comes free,
// by a cancel from another thread or by the presenter's composition.
TEST_F(BufferQueueTest, DequeueBlocksUntilASlotIsFreed) {
    for (const bool by_presenter : {false, true}) {
        SCOPED_TRACE(by_presenter ? "presenter" : "cancel");
        auto& queue = NewQueue();
        for (uint32_t slot = 0; slot < 2; ++slot) Register(queue, slot, {.nvmap_id = 20 + slot});
        Dequeue(queue);
        Dequeue(queue);
        std::atomic<int64_t> got{-1};
        std::thread waiter([&] { got = Dequeue(queue); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(got.load(), -1) << "the dequeue returned with every slot busy";
        if (by_presenter) {
            Transact(queue, kQueue, QueueBuffer(1));
        } else {
            Transact(queue, kCancel, Request({1}));
        }
        waiter.join();
        EXPECT_EQ(got.load(), 1);
    }
}

TEST_F(BufferQueueTest, RegistrationKeepsTheBufferAndLogsTheSlot) {
    auto& queue = NewQueue();
    // An id no other case registers: the handle table lives as long as the
    // process, and the pin counts below are this case's alone.
    const rt::nvdrv::NvMapHandle& handle = EnterNvMap(107);
    const std::vector<uint8_t> buffer = GraphicBuffer({.nvmap_id = 107, .length = 0x86}); // not a multiple of 4
    const std::string log = services_test::StderrOf([&] {
        EXPECT_EQ(Transact(queue, kSetPreallocated, SetBuffer(3, buffer)), kEmptyReply);
    });
    const rt::vi::Slot& slot = queue.slots[3];
    EXPECT_TRUE(slot.has_buffer);
    EXPECT_NE(slot.device_address, 0u);
    EXPECT_EQ(slot.device_address, handle.device_address); // pinned through nvmap
    EXPECT_EQ(handle.pins, 1);
    char device[32];
    std::snprintf(device, sizeof device, "0x%llx", static_cast<unsigned long long>(slot.device_address));
    EXPECT_NE(log.find(std::string("vi   slot 3: nvmap 107 +0x400 (device ") + device +
                       "), 64x32 pitch 256 (stride 64 px), block height 2^4, format 1 (external 257)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(slot.buffer, buffer);
    // RequestBuffer: i32 1 and the bytes as a flattened object, padded.
    std::vector<uint32_t> expected = {1};
    for (const uint32_t word : Flattened(buffer)) expected.push_back(word);
    expected.push_back(0);
    const std::vector<uint32_t> reply = Words(Transact(queue, kRequestBuffer, Request({3})));
    EXPECT_EQ(std::vector<uint32_t>(reply.begin() + 4, reply.end()), expected);

    // Buffer-present 0 unpins the old memory and empties the slot.
    Transact(queue, kSetPreallocated, Request({3, 0}));
    EXPECT_FALSE(queue.slots[3].has_buffer);
    EXPECT_EQ(queue.slots[3].device_address, 0u);
    EXPECT_EQ(handle.pins, 0); // unpinned; the handle stays the game's
    EXPECT_EQ(Words(Transact(queue, kRequestBuffer, Request({3})))[4], 0u);
}

// The fatal stops of the queue, each in a child process, beside the
// requests at the limit that go on (a null message): slot 15 is the last.
TEST(BufferQueueDeathTest, BadRequestsStopNamingTheCase) {
    const struct {
        uint32_t code;
        std::vector<uint8_t> parcel;
        const char* message;
    } cases[] = {
        {kSetPreallocated, SetBuffer(0, GraphicBuffer({.magic = 0x12345678})),
         "SetPreallocatedBuffer: graphic buffer magic 0x12345678"},
        {kSetPreallocated, SetBuffer(0, {0x52, 0x46}), "SetPreallocatedBuffer: graphic buffer magic 0x00000000"},
        {kSetPreallocated, Request({0, 1}), "SetPreallocatedBuffer: graphic buffer magic 0x00000000"},
        {kSetPreallocated, Request({0, 1, 0x7fffffff, 0, 0x47424652}),
         "SetPreallocatedBuffer: graphic buffer magic 0x00000000"},
        {kSetPreallocated, SetBuffer(16, GraphicBuffer({})), "SetPreallocatedBuffer slot 16 out of range"},
        {kSetPreallocated, Request({15, 0}), nullptr},
        {kRequestBuffer, Request({0xffffffff}), "RequestBuffer slot -1 out of range"},
        {kRequestBuffer, Request({16}), "RequestBuffer slot 16 out of range"},
        {kRequestBuffer, Request({15}), nullptr},
        {kQueue, QueueBuffer(16), "QueueBuffer slot 16 out of range"},
        {kQueue, QueueBuffer(15), nullptr},
    };
    for (const auto& c : cases) {
        auto& queue = NewQueue();
        if (c.message == nullptr) {
            EXPECT_EXIT((Transact(queue, c.code, c.parcel), std::exit(0)), ::testing::ExitedWithCode(0), "")
                << "transaction " << c.code << " at the last slot";
            continue;
        }
        EXPECT_EXIT(Transact(queue, c.code, c.parcel), ::testing::ExitedWithCode(70), c.message);
    }
    for (const uint32_t code : {0u, 4u, 5u, 6u, 12u, 13u, 15u, 0xffffffffu}) {
        auto& queue = NewQueue();
        EXPECT_EXIT(Transact(queue, code, Request({})), ::testing::ExitedWithCode(70),
                    "unimplemented IGraphicBufferProducer transaction " + std::to_string(code) + "\n");
    }
}

} // namespace
