// Command lists taken from the application's memory. Kept apart from the
// parse loop so that programs without guest memory can use the pusher.
#include <vector>

#include "common/logging/log.h"
#include "core/core.h"
#include "core/memory.h"
#include "video_core/cdma_pusher.h"
#include "video_core/host1x/host1x.h"

namespace Tegra {

bool CDmaPusher::PushGuestEntries(u64 address, u32 word_count) {
    const std::size_t size = std::size_t{word_count} * sizeof(ChCommandHeader);
    auto& memory = host1x.System().ApplicationMemory();
    if (!memory.IsMapped(address, size)) {
        LOG_ERROR(HW_GPU, "Command list at {:#X} of {} words is not in mapped memory; dropped", address,
                  word_count);
        return false;
    }
    ChCommandHeaderList entries(word_count);
    memory.ReadBlockUnsafe(address, entries.data(), size);
    PushEntries(std::move(entries));
    return true;
}

} // namespace Tegra
