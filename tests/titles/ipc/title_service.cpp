// The service "ipc:t" of the IPC title, present only in this test build of
// the runtime: the IPC tests' service plus the case to run (from
// IPC_TITLE_CASE) and an access check against the title's NPDM.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "env.h"
#include "kernel/kernel.h"
#include "ipc/npdm.h"
#include "test_service.h"
#include "kernel/threads.h"

namespace {

class TitleService : public rt::test::TestService {
public:
    TitleService() : TestService("ipc:t") {
        Register(100, "Case", [](rt::IpcContext& c) {
            c.Push<uint32_t>(static_cast<uint32_t>(std::stoul(rt::env::Get("IPC_TITLE_CASE").value_or("0"))));
        });
        Register(101, "MayAccess", [](rt::IpcContext& c) {
            c.Push<uint8_t>(rt::TitleNpdm().MayAccessService(c.ReadInString(0)) ? 1 : 0);
        });
        // Add, with a wait for host work in between that lets other guest
        // threads send their requests meanwhile: the wait lasts until two
        // handlers are inside it at once.
        Register(102, "AddSlowly", [](rt::IpcContext& c) {
            const auto a = c.Pop<uint32_t>();
            const auto b = c.Pop<uint64_t>();
            rt::RunWithoutGil([] {
                const int inside = ++in_flight;
                int seen = most_in_flight.load();
                while (inside > seen && !most_in_flight.compare_exchange_weak(seen, inside)) {
                }
                // Until two handlers have waited at once (or 2 s passed).
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (most_in_flight.load() < 2 && std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                --in_flight;
            });
            c.Push<uint32_t>(a + 1);
            c.Push<uint64_t>(b + a);
        });
        Register(103, "MostInFlight", [](rt::IpcContext& c) { c.Push<uint32_t>(most_in_flight.load()); });
        // Shared memory the title maps; its first bytes read "shared!".
        Register(104, "GetSharedMemory", [this](rt::IpcContext& c) {
            shared_ = std::make_shared<rt::KSharedMemory>("title");
            shared_->backing.assign(0x1000, 0);
            std::memcpy(shared_->backing.data(), "shared!", 7);
            c.out_copy_handles.push_back(rt::g_handles.Add(shared_));
        });
        Register(105, "WriteShared", [this](rt::IpcContext& c) {
            const auto value = c.Pop<uint32_t>();
            shared_->Write(8, &value, sizeof value);
        });
        // The address and size of the transfer memory sent as copy handle 0.
        Register(106, "TransferMemory", [](rt::IpcContext& c) {
            const auto memory = std::dynamic_pointer_cast<rt::KTransferMemory>(rt::g_handles.Get(c.copy_handles.at(0)));
            c.Push<uint64_t>(memory ? memory->address : 0);
            c.Push<uint64_t>(memory ? memory->size : 0);
        });
    }

    std::shared_ptr<rt::KSharedMemory> shared_;
    static inline std::atomic<int> in_flight{0};
    static inline std::atomic<int> most_in_flight{0};
};

const bool registered = (rt::RegisterServiceFactory("ipc:t", [] { return std::make_shared<TitleService>(); }), true);

} // namespace
