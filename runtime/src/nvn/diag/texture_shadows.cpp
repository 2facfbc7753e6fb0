// With the call tap on, the game's own driver answers the texture storage
// queries; these shadows recompute each answer with the layer's rules,
// count and log the differences, and keep every distinct answer of the
// driver in nvn_texture_sizes.tsv. Nothing here changes what the game gets.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "kernel/threads.h"
#include "memory/memory.h"
#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/services.h"
#include "nvn/objects/texture_layout.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Checks the layer's texture arithmetic against the driver's answers as the game runs. A shadow
// asks the driver's getters for the settings of the builder or texture, feeds them to the layer's
// own calculation and compares the two results. Storage sizes and alignments go through
// CompareWithModel, and the builder queries are also recorded in a table file. View offsets have
// separate counters, while zcull sizes are only logged. Getters that answer through memory share
// the scratch word, which must be locked from clearing it to reading it back.
constexpr uint64_t kResult = kScratchInteger;   // the scratch result word
// Limits the detailed log lines per counter; counting goes on beyond it.
constexpr uint32_t kLoggedDifferences = 20;

// The builder settings as the driver reports them.
struct BuilderParams {
    uint32_t target, width, height, depth, levels, format, flags, samples, stride, ds_mode;
    // Zero stands for no packaged layout.
    uint64_t layout;

    // The ordering rests on this list. A field left out would make two different settings share
    // one map key, and RecordAnswer would then report conflicting answers for them.
    auto Tie() const {
        return std::tie(target, width, height, depth, levels, format, flags, samples, stride, ds_mode, layout);
    }
    bool operator<(const BuilderParams& other) const { return Tie() < other.Tie(); }
};

// `checked` includes the other two, so 100 checked, 3 different and 2 not handled means 95 agreed.
struct Counters {
    uint64_t checked = 0;
    uint64_t different = 0;
    uint64_t not_handled = 0;
};

std::mutex g_compare_mu;
Counters g_compare;
std::mutex g_view_mu;
Counters g_view;

std::mutex g_sizes_mu;
// Keyed by query kind, true for alignment, and settings; the value is the driver's first answer.
// The map is allocated and not destroyed, so threads still running at process exit can use it.
// g_sizes_mu guards it and the file.
auto& g_sizes = *new std::map<std::pair<bool, BuilderParams>, uint64_t>;
FILE* g_sizes_file = nullptr;

uint64_t CallSdk(GuestContext* context, const char* name, std::initializer_list<uint64_t> args) {
    return hle::CallGuest(context, RealProc(context, name), args, true);
}

// Keeps the low half of x0, where a 32-bit result is returned; the upper half is not part of the
// answer.
uint32_t Ask32(GuestContext* context, const char* name, uint64_t object) {
    return static_cast<uint32_t>(CallSdk(context, name, {object}));
}

// Spaces out the summary lines: 100 shrinks to 10 and then 1, which is true, while 120 stops at 12
// and 0 stays 0, both false.
bool PowerOfTen(uint64_t n) {
    while (n >= 10 && n % 10 == 0) n /= 10;
    return n == 1;
}

// Uses the driver's getters, so nothing here depends on how the driver lays out a builder in
// memory.
BuilderParams ReadRealBuilder(GuestContext* context, uint64_t builder) {
    BuilderParams p{};
    p.target = Ask32(context, "nvnTextureBuilderGetTarget", builder);
    p.width = Ask32(context, "nvnTextureBuilderGetWidth", builder);
    p.height = Ask32(context, "nvnTextureBuilderGetHeight", builder);
    p.depth = Ask32(context, "nvnTextureBuilderGetDepth", builder);
    p.levels = Ask32(context, "nvnTextureBuilderGetLevels", builder);
    p.format = Ask32(context, "nvnTextureBuilderGetFormat", builder);
    p.flags = Ask32(context, "nvnTextureBuilderGetFlags", builder);
    p.samples = Ask32(context, "nvnTextureBuilderGetSamples", builder);
    p.stride = Ask32(context, "nvnTextureBuilderGetStride", builder);
    p.ds_mode = Ask32(context, "nvnTextureBuilderGetDepthStencilMode", builder);
    // Only this last query returns its result through memory, so the lock is taken here and held
    // until the value has been copied.
    const auto lock = LockScratch();
    // If the driver writes nothing, the zero remains and counts as no layout.
    Store<uint64_t>(kResult, 0);
    CallSdk(context, "nvnTextureBuilderGetPackagedTextureLayout", {builder, kResult});
    p.layout = Load<uint64_t>(kResult);
    return p;
}

// Translates the driver's settings into the layer's builder. The stride arrives as unsigned bits
// and becomes signed again, so 0xffffffff turns into -1.
TextureBuilder ModelBuilder(const BuilderParams& p) {
    TextureBuilder b{};
    b.flags = p.flags;
    b.target = p.target;
    b.width = p.width;
    b.height = p.height;
    b.depth = p.depth;
    b.levels = p.levels;
    b.format = p.format;
    b.samples = p.samples;
    b.depth_stencil_mode = p.ds_mode;
    b.stride = static_cast<int32_t>(p.stride);
    b.packaged_layout = p.layout;
    // The layer keeps a separate presence flag, derived here from a nonzero layout.
    b.has_packaged_layout = p.layout != 0 ? 1 : 0;
    return b;
}

// Compares one answer and updates g_compare. An empty layout means the layer could not compute the
// settings; that counts as not handled, not as different.
void CompareWithModel(const char* name, bool alignment_query, const BuilderParams& p, uint64_t driver, bool low32) {
    std::string error;
    // Computed before the lock is taken, so threads wait for one another only over the counters
    // and the log.
    const auto layout = ComputeLayout(ModelBuilder(p), error);
    std::lock_guard lock(g_compare_mu);
    ++g_compare.checked;
    if (layout) {
        uint64_t layer = alignment_query ? layout->alignment : layout->size;
        // With low32 the driver's value was already cut to 32 bits, so the layer's is cut as well:
        // 0x100002000 compares as 0x2000. The log line still prints the full size.
        if (!alignment_query && low32) layer &= 0xffffffffu;
        // The order matters: the counter rises only after a mismatch, and continues to rise when
        // the limit has silenced the log.
        if (layer != driver && ++g_compare.different <= kLoggedDifferences) {
            Log("nvn texture oracle: %s DIFFERENT: target %u %ux%ux%u levels %u format 0x%x flags 0x%x: driver 0x%llx, "
                "layer 0x%llx",
                name, p.target, p.width, p.height, p.depth, p.levels, p.format, p.flags,
                static_cast<unsigned long long>(driver),
                static_cast<unsigned long long>(alignment_query ? layout->alignment : layout->size));
        }
    } else if (++g_compare.not_handled <= kLoggedDifferences) {
        Log("nvn texture oracle: not handled by the layer: %s", error.c_str());
    }
    if (PowerOfTen(g_compare.checked)) {
        Log("nvn texture oracle: %llu answers checked, %llu different, %llu not handled",
            static_cast<unsigned long long>(g_compare.checked), static_cast<unsigned long long>(g_compare.different),
            static_cast<unsigned long long>(g_compare.not_handled));
    }
}

void RecordAnswer(const char* name, bool alignment_query, const BuilderParams& p, uint64_t driver) {
    std::lock_guard lock(g_sizes_mu);
    // emplace does not overwrite, so a later conflicting answer is logged against the first one
    // and adds no row.
    const auto [it, added] = g_sizes.emplace(std::pair{alignment_query, p}, driver);
    if (!added) {
        if (it->second != driver) {
            Log("nvn texture oracle: %s gives 0x%llx and 0x%llx for the same settings (target %u, %ux%ux%u, format 0x%x)",
                name, static_cast<unsigned long long>(it->second), static_cast<unsigned long long>(driver), p.target,
                p.width, p.height, p.depth, p.format);
        }
        return;
    }
    if (g_sizes_file == nullptr) {
        // Opened at the first new answer; mode "w" discards the contents left by an earlier run.
        g_sizes_file = std::fopen("nvn_texture_sizes.tsv", "w");
        if (g_sizes_file == nullptr) return;
        std::fputs("query\ttarget\twidth\theight\tdepth\tlevels\tformat\tflags\tsamples\tstride\tds_mode\tlayout\tdriver\n",
                   g_sizes_file);
    }
    std::fprintf(g_sizes_file, "%s\t%u\t%u\t%u\t%u\t%u\t0x%x\t0x%x\t%u\t%u\t%u\t0x%llx\t0x%llx\n",
                 alignment_query ? "alignment" : "size", p.target, p.width, p.height, p.depth, p.levels, p.format,
                 p.flags, p.samples, p.stride, p.ds_mode, static_cast<unsigned long long>(p.layout),
                 static_cast<unsigned long long>(driver));
    // Flushed after the row, so it is not left in the stdio buffer if the process ends abruptly.
    std::fflush(g_sizes_file);
}

// Serves both builder queries and tells them apart by the name the tap passes in.
void ShadowStorage(const char* name, const GuestContext& call, const GuestContext& result) {
    const bool alignment_query = std::string(name) == "nvnTextureBuilderGetStorageAlignment";
    const BuilderParams p = ReadRealBuilder(CurrentContext(), call.x[0]);
    // An alignment is taken as a 32-bit result, a size as the full register.
    const uint64_t driver = alignment_query ? (result.x[0] & 0xffffffffu) : result.x[0];
    CompareWithModel(name, alignment_query, p, driver, false);
    RecordAnswer(name, alignment_query, p, driver);
}

// Checks the size of the finished texture against the builder it came from. x0 is the texture and
// x1 the builder in the entry registers; a failed initialisation is skipped, since there is no
// texture to query.
void ShadowTextureInit(const char*, const GuestContext& call, const GuestContext& result) {
    if ((result.x[0] & 0xff) == 0) return;
    GuestContext* context = CurrentContext();
    const BuilderParams p = ReadRealBuilder(context, call.x[1]);
    const uint64_t size = CallSdk(context, "nvnTextureGetStorageSize", {call.x[0]}) & 0xffffffffu;
    CompareWithModel("nvnTextureGetStorageSize", false, p, size, true);
}

// The device words the driver's zcull rule may read, once per process;
// only when the device object lies in readable guest memory.
void LogDeviceWords(uint64_t texture) {
    static std::once_flag once;
    // An unreadable device also uses up the one attempt, because the lambda returns normally.
    std::call_once(once, [&] {
        constexpr uint64_t kFirst = 0xd8;
        constexpr uint64_t kEnd = 0x100;
        const uint64_t device = Load<uint64_t>(texture + 8);
        const auto region = g_mem.Find(device + kFirst);
        // Covers the range from +0xd8 up to +0x100, ten words. The last test catches an address so
        // high that adding the offset wraps round to a small number.
        if (!region || device + kEnd > region->end() || device + kFirst < device) {
            Log("nvn zcull: device 0x%llx is not readable", static_cast<unsigned long long>(device));
            return;
        }
        std::string words;
        for (uint64_t at = kFirst; at < kEnd; at += 4) {
            char item[40];
            std::snprintf(item, sizeof item, " +0x%x=0x%x", static_cast<unsigned>(at), Load<uint32_t>(device + at));
            words += item;
        }
        Log("nvn zcull: device 0x%llx words:%s", static_cast<unsigned long long>(device), words.c_str());
    });
}

// Logs every query with its inputs, without the limit used elsewhere, and adds a second line when
// the layer disagrees or cannot compute the size.
void ShadowZCullSize(const char*, const GuestContext& call, const GuestContext& result) {
    GuestContext* context = CurrentContext();
    const uint64_t t = call.x[0];
    const uint32_t levels = Ask32(context, "nvnTextureGetLevels", t);
    const uint32_t flags = Ask32(context, "nvnTextureGetFlags", t);
    const uint32_t samples = Ask32(context, "nvnTextureGetSamples", t);
    const uint32_t format = Ask32(context, "nvnTextureGetFormat", t);
    const uint32_t depth = Ask32(context, "nvnTextureGetDepth", t);
    const uint32_t height = Ask32(context, "nvnTextureGetHeight", t);
    const uint32_t width = Ask32(context, "nvnTextureGetWidth", t);
    const uint32_t target = Ask32(context, "nvnTextureGetTarget", t);
    Log("nvn zcull: target %u %ux%ux%u format 0x%x samples %u flags 0x%x levels %u: driver 0x%llx", target, width, height,
        depth, format, samples, flags, levels, static_cast<unsigned long long>(result.x[0]));
    // Levels, flags and stride stay zero in this builder; levels and flags appear only in the log
    // line above.
    TextureBuilder b{};
    b.target = Ask32(context, "nvnTextureGetTarget", t);
    b.width = Ask32(context, "nvnTextureGetWidth", t);
    b.height = Ask32(context, "nvnTextureGetHeight", t);
    b.depth = Ask32(context, "nvnTextureGetDepth", t);
    b.format = Ask32(context, "nvnTextureGetFormat", t);
    b.samples = Ask32(context, "nvnTextureGetSamples", t);
    std::string error;
    const auto size = ZCullStorageSize(b, error);
    if (!size) {
        Log("nvn zcull: not handled by the layer: %s", error.c_str());
    } else if (*size != result.x[0]) {
        Log("nvn zcull: DIFFERENT: layer 0x%llx", static_cast<unsigned long long>(*size));
    }
    LogDeviceWords(t);
}

// The view's level or layer through the driver's getter; 0 when unset.
uint32_t ViewField(GuestContext* context, const char* getter, uint64_t view) {
    // No view means the whole texture, hence level 0 and layer 0, without asking the driver.
    if (view == 0) return 0;
    const auto lock = LockScratch();
    // Clears eight bytes, because the getter receives two result addresses four bytes apart; only
    // the first word is used.
    Store<uint64_t>(kResult, 0);
    const bool set = (CallSdk(context, getter, {view, kResult, kResult + 4}) & 0xff) != 0;
    return set ? Load<uint32_t>(kResult) : 0;
}

// Rebuilds the settings from the texture, adds the view's first level and layer, and compares the
// byte offset.
void ShadowViewOffset(const char*, const GuestContext& call, const GuestContext& result) {
    GuestContext* context = CurrentContext();
    const uint64_t t = call.x[0];
    TextureBuilder b{};
    b.target = Ask32(context, "nvnTextureGetTarget", t);
    b.width = Ask32(context, "nvnTextureGetWidth", t);
    b.height = Ask32(context, "nvnTextureGetHeight", t);
    b.depth = Ask32(context, "nvnTextureGetDepth", t);
    b.levels = Ask32(context, "nvnTextureGetLevels", t);
    b.format = Ask32(context, "nvnTextureGetFormat", t);
    b.flags = Ask32(context, "nvnTextureGetFlags", t);
    b.samples = Ask32(context, "nvnTextureGetSamples", t);
    b.stride = static_cast<int32_t>(Ask32(context, "nvnTextureGetStride", t));
    const uint32_t level = ViewField(context, "nvnTextureViewGetLevels", call.x[1]);
    const uint32_t layer = ViewField(context, "nvnTextureViewGetLayers", call.x[1]);
    std::string error;
    const auto offset = ViewOffset(b, level, layer, error);
    // Taken after the driver calls and the calculation, so no guest code runs while g_view_mu is
    // held.
    std::lock_guard lock(g_view_mu);
    ++g_view.checked;
    if (!offset) {
        // The increment is in the condition, so failures after the twentieth are still counted.
        if (++g_view.not_handled <= kLoggedDifferences) Log("nvn view offset: not handled by the layer: %s", error.c_str());
    } else if (*offset != result.x[0] && ++g_view.different <= kLoggedDifferences) {
        Log("nvn view offset: DIFFERENT: target %u %ux%ux%u levels %u format 0x%x flags 0x%x, level %u layer %u: "
            "driver 0x%llx, layer 0x%llx",
            b.target, b.width, b.height, b.depth, b.levels, b.format, b.flags, level, layer,
            static_cast<unsigned long long>(result.x[0]), static_cast<unsigned long long>(*offset));
    }
    if (PowerOfTen(g_view.checked)) {
        Log("nvn view offset: %llu answers checked, %llu different, %llu not handled",
            static_cast<unsigned long long>(g_view.checked), static_cast<unsigned long long>(g_view.different),
            static_cast<unsigned long long>(g_view.not_handled));
    }
}

} // namespace

// Reached through InstallShadows, so these shadows exist only when the tap is on.
void InstallTextureShadows() {
    tap::AddShadow("nvnTextureBuilderGetStorageSize", &ShadowStorage);
    tap::AddShadow("nvnTextureBuilderGetStorageAlignment", &ShadowStorage);
    tap::AddShadow("nvnTextureInitialize", &ShadowTextureInit);
    tap::AddShadow("nvnTextureGetZCullStorageSize", &ShadowZCullSize);
    tap::AddShadow("nvnTextureGetViewOffset", &ShadowViewOffset);
}

} // namespace rt::nvn
