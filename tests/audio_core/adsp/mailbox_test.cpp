// The mailbox's two queues: capacity, blocking, and receives that a stop
// request ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_core/adsp/mailbox.h"

namespace {

using namespace std::chrono_literals;
using AudioCore::ADSP::Direction;
using AudioCore::ADSP::Mailbox;

TEST(Mailbox, TheMessageAfterAFullQueueWaitsForAReceive) {
    auto mailbox = std::make_unique<Mailbox>();
    for (u32 i = 1; i <= Mailbox::kCapacity; ++i) mailbox->Send(Direction::Dsp, i);
    std::atomic<bool> sent{false};
    std::thread producer([&] {
        mailbox->Send(Direction::Dsp, 4097);
        sent = true;
    });
    // Gives the producer time to reach its Send; if it starts late the check still passes, since
    // sent is set only after Send returns.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(sent.load());
    // The other direction is not full.
    mailbox->Send(Direction::Host, 5);
    EXPECT_EQ(mailbox->Receive(Direction::Host), 5u);

    // Taking the oldest message frees one slot for the blocked Send; without this receive the join
    // would never return.
    EXPECT_EQ(mailbox->Receive(Direction::Dsp), 1u);
    producer.join();
    EXPECT_TRUE(sent.load());
    // Starts at 2 because 1 is already taken; 4097 comes out behind everything queued before it.
    for (u32 i = 2; i <= Mailbox::kCapacity; ++i) ASSERT_EQ(mailbox->Receive(Direction::Dsp), i);
    EXPECT_EQ(mailbox->Receive(Direction::Dsp), 4097u);
}

TEST(Mailbox, AStopRequestEndsAReceiveWithoutTakingAMessage) {
    Mailbox mailbox;
    std::stop_source stop;
    mailbox.Send(Direction::Dsp, 21);
    // Requested while 21 is queued, so the receive meets both and must answer 0.
    stop.request_stop();
    EXPECT_EQ(mailbox.Receive(Direction::Dsp, stop.get_token()), 0u);
    // The message is still there for a receive without stop.
    EXPECT_EQ(mailbox.Receive(Direction::Dsp), 21u);

    // A waiting receive wakes on the stop request.
    std::stop_source later;
    // A stopped receive answers 0, so 99 read back means the consumer has not returned.
    std::atomic<u32> got{99};
    std::thread consumer([&] { got = mailbox.Receive(Direction::Host, later.get_token()); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(got.load(), 99u);
    later.request_stop();
    consumer.join();
    EXPECT_EQ(got.load(), 0u);
}

TEST(Mailbox, ResetDropsUnreadMessages) {
    Mailbox mailbox;
    mailbox.Send(Direction::Dsp, 1);
    mailbox.Send(Direction::Host, 2);
    mailbox.Reset();
    mailbox.Send(Direction::Host, 3);
    mailbox.Send(Direction::Dsp, 4);
    // A message that outlived Reset would come out first: 2 here instead of 3, or 1 instead of 4
    // below.
    EXPECT_EQ(mailbox.Receive(Direction::Host), 3u);
    EXPECT_EQ(mailbox.Receive(Direction::Dsp), 4u);
}

} // namespace
