// The service the IPC tests talk to: one command for each road a request
// can take (payload, stub, failure, buffers, new objects, oversized reply,
// a slow handler), recording the last request it handled.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "kernel/kernel.h"
#include "ipc/service.h"

namespace rt::test {

class TestService : public Service {
public:
    explicit TestService(std::string service_name = "test:s") : Service(std::move(service_name)) {
        Register(0, "Add", [this](IpcContext& c) {
            last = c;
            const auto a = c.Pop<uint32_t>();
            const auto b = c.Pop<uint64_t>();
            c.Push<uint32_t>(a + 1);
            c.Push<uint64_t>(b + a);
        });
        Stub(1, "Nothing", 8);
        Register(2, "Fail", [](IpcContext& c) {
            c.Push<uint32_t>(7);
            c.result = 0x2a8c02;
        });
        Register(3, "CopyBuffer", [](IpcContext& c) {
            std::vector<uint8_t> bytes = c.ReadIn(0);
            std::reverse(bytes.begin(), bytes.end());
            c.WriteOut(0, bytes.data(), bytes.size());
        });
        Register(4, "OpenTwo", [this](IpcContext& c) {
            c.out_objects.push_back(std::make_shared<TestService>(name + ".child"));
            c.out_objects.push_back(std::make_shared<TestService>(name + ".child"));
            c.out_move_handles.push_back(g_handles.Add(std::make_shared<KEvent>("moved")));
        });
        Register(5, "TooLong", [](IpcContext& c) { c.out.resize(300); });
        Register(6, "Sleep", [](IpcContext&) { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
        Register(7, "Record", [this](IpcContext& c) { last = c; });
    }

    IpcContext last;
};

} // namespace rt::test
