// nvdrv requests through the service bench: Open by path, the three ioctl
// variants with guest input and output buffers, Close and QueryEvent.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../common/service_calls.h"

namespace nvdrv_test {

using namespace services_test;

struct IoctlReply {
    uint32_t result = 0;
    std::vector<uint8_t> out;
    std::vector<uint8_t> inline_out;
};

// Record bytes from a trivially copyable value.
template <typename T>
std::vector<uint8_t> Record(const T& value) {
    return Bytes(value);
}

// The value at a byte offset of a byte vector.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t at) {
    T value{};
    if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

class NvdrvTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        if (IsSkipped()) return;
        nvdrv = rt::MakeService("nvdrv");
        ASSERT_NE(nvdrv, nullptr);
    }

    int32_t Open(const std::string& path) {
        rt::IpcContext c = rt::bench::MakeContext(0);
        c.a = {{bench->Put(path), path.size()}};
        nvdrv->Handle(c);
        EXPECT_EQ(OutAt<uint32_t>(c, 4), 0u);
        return OutAt<int32_t>(c, 0);
    }

    void Close(int32_t fd) { CallOk(*nvdrv, 2, Bytes(fd)); }

    // Runs ioctl variant 1, 2 or 3 with the input, an output buffer of
    // out_size bytes prefilled with `fill`, and for Ioctl2/3 the inline ones.
    IoctlReply Ioctl(int32_t fd, uint32_t command, const std::vector<uint8_t>& in, uint64_t out_size,
                     int variant = 1, const std::vector<uint8_t>& inline_in = {}, uint64_t inline_out_size = 0,
                     uint8_t fill = 0xEE) {
        static const uint32_t kCommandIds[] = {0, 1, 11, 12};
        std::vector<uint8_t> payload = Bytes(fd);
        const std::vector<uint8_t> word = Bytes(command);
        payload.insert(payload.end(), word.begin(), word.end());
        rt::IpcContext c = rt::bench::MakeContext(kCommandIds[variant], payload);
        const uint64_t in_at = bench->Put(in.empty() ? std::vector<uint8_t>{0} : in);
        c.a = {{in_at, in.size()}};
        if (variant == 2) c.a.push_back({bench->Put(inline_in.empty() ? std::vector<uint8_t>{0} : inline_in), inline_in.size()});
        const uint64_t out_at = bench->Put(std::vector<uint8_t>(out_size + 1, fill));
        c.b = {{out_at, out_size}};
        uint64_t inline_at = 0;
        if (variant == 3) {
            inline_at = bench->Put(std::vector<uint8_t>(inline_out_size + 1, fill));
            c.b.push_back({inline_at, inline_out_size});
        }
        nvdrv->Handle(c);
        EXPECT_EQ(c.result, 0u);
        IoctlReply reply{OutAt<uint32_t>(c, 0), bench->Read(out_at, out_size), {}};
        if (variant == 3) reply.inline_out = bench->Read(inline_at, inline_out_size);
        return reply;
    }

    std::shared_ptr<rt::Service> nvdrv;
};

} // namespace nvdrv_test
