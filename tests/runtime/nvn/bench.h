// The NVN layer's test bench: the fixture game with its fake NVN SDK
// installed as start-up installs a game (RT_GPU=nvn, the layer set up), a
// guest arena, calls of entry points by name at their host addresses,
// the fake SDK's call log, and runs in a child process whose exit code and
// log lines the test checks (fatal stops end the process).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "guest_abi.h"

namespace nvn_test {

// Installs the game and the layer once per process; the lines the layer
// logged while it was set up.
const std::vector<std::string>& InstallLayer();

// The layer's shadows registered with the tap, once per process.
void InstallShadowsOnce();

// The main guest thread's context, bound to the calling host thread.
GuestContext* Context();

// Fresh zeroed guest memory in the arena (16-byte aligned unless more is
// asked for).
uint64_t Alloc(uint64_t size, uint64_t alignment = 16);

// Calls the layer's entry point of that name as the game calls it, with
// integer arguments in x0.. and up to three float arguments in v0..;
// its x0.
uint64_t Call(const char* name, std::initializer_list<uint64_t> ints, std::initializer_list<float> floats = {});

template <typename T>
T Read(uint64_t address);
template <typename T>
void Write(uint64_t address, const T& value);

// Guest bytes read and written as they are.
std::vector<uint8_t> Bytes(uint64_t address, size_t size);
void PutBytes(uint64_t address, const std::vector<uint8_t>& bytes);

// One call of the fake SDK.
struct SdkCall {
    std::string function;
    uint64_t x0, x1, x2, x3;
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<SdkCall> SdkCalls();
void ClearSdkCalls();

// A body run in a forked child: its exit code (0 when it returns, 70 after
// a fatal stop) and its standard error split into lines.
struct ChildRun {
    int code;
    std::vector<std::string> lines;

    bool Has(const std::string& line) const;
    size_t CountStartingWith(const std::string& prefix) const;
    std::string Text() const;
};
ChildRun InChild(const std::function<void()>& body);

// The lines a body logs in this process, without the first-call lines and
// the trace mode's notice (in a child of InChild the body runs uncaptured:
// its lines go to the pipe).
std::vector<std::string> LogOf(const std::function<void()>& body);

} // namespace nvn_test
