// The differential test (RT_NVN_DIFFTEST): the same NVN calls made on twin
// objects in the scratch region, once through the game's own SDK function
// (a lifted function entered directly) and once through the layer's host
// function (reached through the jump hook), with every getter answer
// compared; then the scenarios. The run ends the process: 0 when nothing
// differed, 1 otherwise.
#include "nvn/diag/difftest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "hle/hle.h"
#include "memory/memory.h"
#include "nvn/layer.h"
#include "nvn/services.h"
#include "rt.h"

namespace rt::nvn {

namespace difftest {

// Runs a suite by zeroing two scratch objects, applying the same call to both and reading both
// back after it, so a wrong side effect shows up right after the step that caused it. Calls go
// through Call or GetterText, which pack the arguments into register slots for Run; getter answers
// become text in ResultText and are compared as strings. Differences add to g_differences, which
// decides the exit code. The callback state in g_cb is shared with the command-buffer scenario,
// which must reset a side before its command buffer can ask for memory.
uint64_t g_compared = 0;
uint64_t g_differences = 0;
std::array<CallbackSide, kCallbackSides> g_cb;
// The memory pool object TestCallback takes command memory from; it is 0 until the record phase
// has made its pool.
uint64_t g_test_pool = 0;

namespace {

using ull = unsigned long long;

constexpr size_t kSlots = hle::kMaxCallArguments;
// Sizes that TestCallback cycles through for control memory, chosen by callback count and not by
// the size asked for.
constexpr uint64_t kControlChunks[] = {48, 72, 64, 96, 56, 128};
// Fills the out area before a getter runs, so a 4-byte value the getter leaves alone reads
// 0xa5a5a5a5 instead of a leftover from the previous getter.
constexpr uint8_t kUnwritten = 0xa5;

uint64_t FunctionOf(GuestContext* context, bool sdk, const char* name) {
    const uint64_t address = sdk ? RealProc(context, name) : Lookup(name);
    if (address == 0) Fatal("difftest: %s has no %s function", name, sdk ? "SDK" : "layer");
    return address;
}

using Slots = std::array<uint64_t, kSlots>;

uint64_t Run(GuestContext* context, uint64_t function, const Slots& ints, const Slots& fps, uint64_t* fp_result,
             bool direct) {
    return hle::CallGuestFp(context, function, {ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6], ints[7]},
                            {fps[0], fps[1], fps[2], fps[3], fps[4], fps[5], fps[6], fps[7]}, fp_result, direct);
}

uint64_t FloatBits(float value) {
    // The upper 32 bits stay 0, as a single-precision argument fills the low half of its register
    // slot: 0.5 becomes 0x3f000000.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string Format(const char* format, ull value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The little-endian value of `size` (at most 8) bytes.
uint64_t LittleEndian(const uint8_t* bytes, uint32_t size) {
    uint64_t value = 0;
    // Walks from the last byte down, so the bytes 34 12 give 0x1234; a size above 8 would push the
    // high bytes out.
    for (uint32_t i = size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// One getter on one side: its result text.
std::string GetterText(GuestContext* context, bool sdk, const Getter& getter, uint64_t object) {
    const uint64_t out = sdk ? kSdkOut : kLayerOut;
    std::vector<uint8_t> bytes(kOutBytes, kUnwritten);
    g_mem.Write(out, bytes.data(), bytes.size());
    // The object takes one slot too, so inputs and out pointers together have seven; the check has
    // to come before the array is filled.
    if (1 + getter.args.size() + getter.outCount > kSlots) Fatal("difftest: %s has more than 8 arguments", getter.name);
    Slots ints{};
    size_t n = 0;
    ints[n++] = object;
    for (const uint64_t arg : getter.args) ints[n++] = arg;
    // Out pointers follow the inputs: with one input, two outs of 4 bytes go in slots 2 and 3, at
    // out and out + 4.
    for (uint32_t k = 0; k < getter.outCount; ++k) ints[n++] = out + uint64_t{k} * getter.outSize;
    uint64_t fp_result = 0;
    const uint64_t ret = Run(context, FunctionOf(context, sdk, getter.name), ints, Slots{}, &fp_result, sdk);
    g_mem.Read(out, bytes.data(), bytes.size());
    return ResultText(getter, ret, fp_result, bytes.data());
}

} // namespace

std::string Show(const char* name, const std::vector<uint64_t>& args, const std::vector<float>& fargs) {
    std::string text = std::string(name) + "(";
    const char* separator = "";
    for (const uint64_t arg : args) {
        text += separator + Format("0x%llx", arg);
        separator = ", ";
    }
    for (const float arg : fargs) {
        char number[48];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(arg));
        text += separator + std::string(number);
        separator = ", ";
    }
    return text + ")";
}

std::string ResultText(const Getter& getter, uint64_t ret, uint64_t fp_ret, const uint8_t* out) {
    std::string text;
    if (getter.retFloat) {
        // Bits above the low 32 are not part of a single-precision result and are dropped, so 1.0
        // gives "ret 0x3f800000".
        text = Format("ret 0x%llx", fp_ret & 0xffffffffu);
    } else if (getter.retBytes != 0) {
        // Keeping one byte masks with 0xff; 8 is handled apart because shifting a 64-bit value by
        // 64 is undefined.
        const uint64_t kept = getter.retBytes >= 8 ? ret : ret & ((uint64_t{1} << (8 * getter.retBytes)) - 1);
        text = Format("ret 0x%llx", kept);
    }
    for (uint32_t k = 0; k < getter.outCount; ++k) {
        const uint64_t at = uint64_t{k} * getter.outSize;
        if (at + getter.outSize > kOutBytes) Fatal("difftest: %s: out values beyond %llu bytes", getter.name, ull{kOutBytes});
        if (!text.empty()) text += " ";
        text += "out" + std::to_string(k) + " ";
        if (getter.outSize <= 8) {
            text += Format("0x%llx", LittleEndian(out + at, getter.outSize));
        } else {
            for (uint32_t i = 0; i < getter.outSize; ++i) text += Format("%02llx", out[at + i]);
        }
    }
    return text;
}

uint64_t Call(GuestContext* context, bool sdk, const char* name, uint64_t object, const std::vector<uint64_t>& args,
              const std::vector<float>& fargs) {
    if (1 + args.size() > kSlots) Fatal("difftest: %s has more than 8 arguments", name);
    const uint64_t function = FunctionOf(context, sdk, name);
    if (fargs.size() > kSlots) Fatal("difftest: %s has more than 8 float arguments", name);
    Slots ints{};
    ints[0] = object;
    for (size_t i = 0; i < args.size(); ++i) ints[i + 1] = args[i];
    // Integer and float arguments are numbered separately, as in the AArch64 calling convention,
    // so the first float lands in float slot 0 whatever comes before it.
    Slots fps{};
    for (size_t i = 0; i < fargs.size(); ++i) fps[i] = FloatBits(fargs[i]);
    return Run(context, function, ints, fps, nullptr, sdk);
}

void CompareGetters(GuestContext* context, const Suite& suite, const std::string& label) {
    for (const Getter& getter : suite.getters) {
        const std::string sdk = GetterText(context, true, getter, kSdkObject);
        const std::string layer = GetterText(context, false, getter, kLayerObject);
        ++g_compared;
        // Text equality is the test, so two sides that both leave an out value unwritten agree.
        if (sdk == layer) continue;
        ++g_differences;
        Log("difftest: %s after %s: %s: SDK %s, layer %s", suite.name, label.c_str(),
            Show(getter.name, getter.args, {}).c_str(), sdk.c_str(), layer.c_str());
    }
}

void Expect(bool ok, const std::string& what, uint64_t got, uint64_t expected) {
    if (ok) return;
    ++g_differences;
    Log("difftest: %s: 0x%llx, expected 0x%llx", what.c_str(), static_cast<ull>(got), static_cast<ull>(expected));
}

// The first callback has n = 1 and gets 72 bytes; 48 comes up at the sixth.
uint64_t ControlChunkSize(size_t n) { return kControlChunks[n % std::size(kControlChunks)]; }

// Chunks 0 to 3 start at offsets 0, 60, 120 and 192: the 60-byte ones touch the next chunk, the
// 64-byte ones leave a gap of 8 bytes.
CommandChunk CommandChunkAt(uint32_t c) { return (c & 2) != 0 ? CommandChunk{64, 72} : CommandChunk{60, 60}; }

// The callback data comes from the guest's x3: only the three sides exist,
// anything else is a difference and gets no memory.
void TestCallback(GuestContext* context, uint64_t command_buffer, uint32_t event, uint64_t min_size, uint64_t data) {
    if (data >= kCallbackSides) {
        ++g_compared;
        Expect(false, "command buffers: callback data", data, kCallbackSides - 1);
        return;
    }
    CallbackSide& side = g_cb[data];
    // Recorded before a size is chosen, since ControlChunkSize counts this callback as well.
    side.events.emplace_back(event, min_size);
    const bool sdk = data == 1;
    if (event == kEventControl) {
        const uint64_t size = ControlChunkSize(side.events.size());
        // Runs while the command buffer is still inside the call that asked for memory, so it must
        // go to the same side's function.
        Call(context, sdk, "nvnCommandBufferAddControlMemory", command_buffer, {side.controlNext, size});
        side.controlNext += size;
        return;
    }
    const CommandChunk chunk = CommandChunkAt(side.commandCount++);
    Call(context, sdk, "nvnCommandBufferAddCommandMemory", command_buffer, {g_test_pool, side.commandOffset, chunk.size});
    side.commandOffset += chunk.advance;
}

} // namespace difftest

void RunDiffTest(GuestContext* context) {
    using namespace difftest;
    const auto lock = LockScratch();
    Log("difftest: the layer's state objects and builders against the game's SDK");
    const std::vector<Suite> suites = Suites();
    const std::vector<uint8_t> zeros(kObjectBytes, 0);
    for (const Suite& suite : suites) {
        const uint64_t before = g_differences;
        g_mem.Write(kSdkObject, zeros.data(), zeros.size());
        g_mem.Write(kLayerObject, zeros.data(), zeros.size());
        for (const Step& step : suite.init) {
            Call(context, true, step.name, kSdkObject, step.args);
            Call(context, false, step.name, kLayerObject, step.args);
        }
        Call(context, true, suite.defaults, kSdkObject, {});
        Call(context, false, suite.defaults, kLayerObject, {});
        CompareGetters(context, suite, "SetDefaults");
        for (const Step& step : suite.steps) {
            Call(context, true, step.name, kSdkObject, step.args, step.fargs);
            Call(context, false, step.name, kLayerObject, step.args, step.fargs);
            // The suite's getters all run again after one step, so a setter that disturbs another
            // field is caught too.
            CompareGetters(context, suite, Show(step.name, step.args, step.fargs));
        }
        Log("difftest: %s: %llu differences", suite.name, static_cast<unsigned long long>(g_differences - before));
    }
    RunCommandBufferTest(context);
    RunQueueTest(context);
    RunCopyTest(context);
    RunWindowTest(context);
    Log("difftest: %llu comparisons, %llu differences", static_cast<unsigned long long>(g_compared),
        static_cast<unsigned long long>(g_differences));
    Exit(g_differences != 0 ? 1 : 0);
}

} // namespace rt::nvn
