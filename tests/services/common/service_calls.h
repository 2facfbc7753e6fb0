// Commands of a service run in-process through the service bench, the way
// the service tests call them: payload values, output buffers, replies.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "../../runtime/sanitizer.h"
#include "service_bench.h"

namespace services_test {

// The value at a byte offset of the reply's payload, 0 past its end.
template <typename T>
T OutAt(const rt::IpcContext& context, size_t at) {
    T value{};
    if (at + sizeof(T) <= context.out.size()) std::memcpy(&value, context.out.data() + at, sizeof(T));
    return value;
}

// The bytes of a value, for a request's payload.
template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Runs one command with the payload and the output (receive) buffers.
inline rt::IpcContext Call(rt::Service& service, uint32_t command, std::vector<uint8_t> payload = {},
                           std::vector<rt::IpcBuffer> out = {}) {
    rt::IpcContext context = rt::bench::MakeContext(command, std::move(payload));
    context.b = std::move(out);
    service.Handle(context);
    return context;
}

// Call, expecting success.
inline rt::IpcContext CallOk(rt::Service& service, uint32_t command, std::vector<uint8_t> payload = {},
                             std::vector<rt::IpcBuffer> out = {}) {
    rt::IpcContext context = Call(service, command, std::move(payload), std::move(out));
    EXPECT_EQ(context.result, 0u) << service.name << " command " << command;
    return context;
}

// The one sub-interface a command returns.
inline std::shared_ptr<rt::Service> Open(rt::Service& service, uint32_t command, std::vector<uint8_t> payload = {}) {
    rt::IpcContext context = Call(service, command, std::move(payload));
    EXPECT_EQ(context.out_objects.size(), 1u) << service.name << " command " << command;
    return context.out_objects.empty() ? std::make_shared<rt::Service>("none") : context.out_objects[0];
}

// A test with guest memory for buffers.
class BenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        bench = std::make_unique<rt::bench::Bench>();
    }
    std::unique_ptr<rt::bench::Bench> bench;
};

} // namespace services_test
