// The only channel between a host-side client and a DSP app: one queue of
// message codes per direction, each with one producer and one consumer.
// A message is a bare non-zero u32; a receive that returns 0 got nothing.
#pragma once

#include <stop_token>

#include "common/bounded_threadsafe_queue.h"
#include "common/common_types.h"

namespace AudioCore::ADSP {

// The receiving side of a message.
enum class Direction : u32 {
    Host = 0, // a reply travelling to the host-side client
    Dsp = 1,  // a request travelling to the app
};

class Mailbox {
public:
    static constexpr size_t kCapacity = 4096;

    // Blocks while kCapacity messages of that direction are unread.
    void Send(Direction direction, u32 message) { Queue(direction).Push(message); }

    // The oldest message, blocking while there is none. A live stop token
    // also ends the wait: a stop requested (before or during the wait)
    // returns 0 and leaves any waiting message where it is.
    u32 Receive(Direction direction, std::stop_token stop_token = {}) {
        if (stop_token.stop_requested()) {
            return 0;
        }
        u32 message = 0;
        if (!Queue(direction).Pop(message, stop_token)) {
            return 0;
        }
        return message;
    }

    // Drops every unread message of both directions (no thread may be
    // receiving: this is a consumer's operation).
    void Reset() {
        host_queue.Clear();
        dsp_queue.Clear();
    }

private:
    Common::SPSCQueue<u32, kCapacity>& Queue(Direction direction) {
        return direction == Direction::Host ? host_queue : dsp_queue;
    }

    Common::SPSCQueue<u32, kCapacity> host_queue;
    Common::SPSCQueue<u32, kCapacity> dsp_queue;
};

} // namespace AudioCore::ADSP
