// The base of the host query banks: a fixed number of slots handed out in
// order, with a count of the queries still reading them.
#pragma once

#include <atomic>
#include <utility>

#include "common/assert.h"
#include "common/common_types.h"

namespace VideoCommon {

class BankBase {
public:
    explicit BankBase(u64 size) : base_bank_size{size}, bank_size{size} {}
    virtual ~BankBase() = default;

    // (true, slot) for the next free slot; (false, bank size) when closed.
    virtual std::pair<bool, u64> Reserve() {
        if (IsClosed()) {
            return {false, bank_size};
        }
        return {true, current_slot++};
    }

    virtual void Reset() {
        current_slot = 0;
        references = 0;
        bank_size = base_bank_size;
    }

    void AddReference(u64 count = 1) {
        references.fetch_add(count, std::memory_order_seq_cst);
    }

    void CloseReference(u64 count = 1) {
        u64 held = references.load(std::memory_order_seq_cst);
        do {
            if (count > held) {
                UNREACHABLE_MSG("CloseReference: {} references dropped, {} held", count, held);
            }
        } while (!references.compare_exchange_weak(held, held - count, std::memory_order_seq_cst));
    }

    // Takes no more slots (the next Reserve fails).
    void Close() {
        bank_size = current_slot;
    }

    bool IsClosed() const {
        return current_slot >= bank_size;
    }
    bool IsDead() const {
        return IsClosed() && references.load(std::memory_order_seq_cst) == 0;
    }
    u64 Size() const {
        return bank_size;
    }
    u64 References() const {
        return references.load(std::memory_order_seq_cst);
    }

protected:
    const u64 base_bank_size;
    u64 bank_size;
    std::atomic<u64> references{0};
    u64 current_slot = 0;
};

} // namespace VideoCommon
