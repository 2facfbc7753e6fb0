// The frame boundary of a present: the frame-rate mode and its key, the
// debug keys with the draw-log window, and PNG captures of presented
// textures (downloads polled on later presents, written off this thread).
#include <algorithm>
#include <atomic>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/capture.h"
#include "frontend/input.h"
#include "frontend/overlay.h"
#include "nvn/commands/census.h"
#include "nvn/commands/draw_log.h"
#include "nvn/objects/image_download.h"
#include "nvn/objects/texture.h"
#include "nvn/vk_core.h"
#include "nvn/present/window.h"
#include "env.h"
#include "options.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

// Lies outside the values FpsModeOf returns (-1 to 2), so "not decided yet" can't be mistaken for
// a mode.
constexpr int32_t kUndecided = -3;
constexpr int32_t kFollowGame = -1;
// A mode of 0 or more is also the present interval it stands for: 2 grid steps for 30, 1 for 60, 0
// for no pacing.
std::atomic<int32_t> g_fps_interval{kUndecided};

// Any value but 2 and 1 reads as "uncapped", so callers keep kFollowGame away from it.
const char* RateName(int32_t mode) { return mode == 2 ? "30" : mode == 1 ? "60" : "uncapped"; }

// RT_PRESENT_INTERVAL, read once: -1 when unset.
int32_t Cap() {
    static const int32_t cap = [] {
        const auto text = env::Get("RT_PRESENT_INTERVAL");
        if (!text) return -1;
        char* end = nullptr;
        const long value = std::strtol(text->c_str(), &end, 10);
        // `end` still at the start means no number was found. Such text and negative values stop
        // the run.
        if (value < 0 || end == text->c_str()) Fatal("RT_PRESENT_INTERVAL=%s: expected 0 or more", text->c_str());
        // Clamped because `long` can be wider than 32 bits, and a plain cast could turn a large
        // value negative, which means "unset".
        const int32_t cap = static_cast<int32_t>(std::min(value, long{INT32_MAX}));
        Log("nvn window: present interval at most %d (RT_PRESENT_INTERVAL)", cap);
        return cap;
    }();
    return cap;
}

// A download the GPU may still be filling. The size and byte order are kept beside it because the
// writer needs them after the download itself is gone.
struct PendingCapture {
    uint64_t frame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool swap = false;
    std::unique_ptr<ImageDownload> download;
};

std::mutex g_captures_mu;
// Allocated and never freed, so no destructor releases pending downloads while the process exits.
std::vector<PendingCapture>& g_captures = *new std::vector<PendingCapture>;

// Written by the presenting thread only.
uint64_t g_debug_last = 0;
uint32_t g_flags = 0;
uint64_t g_flag_poll_until = 0;

// Base 0 also accepts hexadecimal with 0x. Unset gives 0, which matches no present because frames
// count from 1.
uint64_t F9At() {
    static const uint64_t at = [] {
        const auto text = env::Get("RT_NVN_F9_AT");
        return text ? std::strtoull(text->c_str(), nullptr, 0) : uint64_t{0};
    }();
    return at;
}

const std::set<uint64_t>& Frames() {
    static const std::set<uint64_t> frames = CaptureFrames(env::Text("RT_CAPTURE"));
    return frames;
}

// The keys of this present; whether the F9 window covers this frame (W)
// and whether the flag key was pressed.
std::pair<bool, bool> DebugKeys(uint64_t frame) {
    // Computed before the key is handled, so the frame of the press is outside its own window. F9
    // at frame 100 sets the last frame to 103 and captures 101, 102 and 103.
    const bool window = g_debug_last != 0 && frame <= g_debug_last;
    // Taken on every present, so a press inside a running window is dropped rather than starting
    // another window afterwards.
    const bool f9 = input::TakeCaptureKey();
    if ((f9 || frame == F9At()) && !window) {
        g_debug_last = frame + 3;
        // A present ends its frame, so logging can only begin with the next one.
        SetDrawLogFrame(frame + 1);
        Log("nvn: F9 (t=%.1f s): logging the draws of frames %llu-%llu and capturing them", Uptime().second,
            static_cast<ull>(frame + 1), static_cast<ull>(frame + 3));
    } else if (window) {
        // Moves the log on by one frame each present. At the last frame of the window it passes 0,
        // which ends the logging.
        SetDrawLogFrame(frame < g_debug_last ? frame + 1 : 0);
    }
    if (input::TakeToggleKey()) {
        const bool skipped = FlipToggledPrograms();
        Log("nvn: F10 (t=%.1f s, frame %llu): the RT_NVN_TOGGLE_PROGRAMS dispatches now %s", Uptime().second,
            static_cast<ull>(frame), skipped ? "skipped" : "run");
    }
    const bool flag = input::TakeFlagKey();
    if (flag) {
        g_flags += 1;
        g_flag_poll_until = frame + 120;
        Log("FLAG %u (t=%.1f s, frame %llu): flagged by the player; see the lines before this one", g_flags,
            Uptime().second, static_cast<ull>(frame));
        overlay::ShowFlag(g_flags);
    }
    return {window, flag};
}

// Starts copying the presented texture and queues the copy for PollCaptures. A format without a
// known byte order, or a texture without a usable image, is logged and nothing is queued.
void RequestCapture(uint64_t frame, uint64_t texture) {
    const TextureState state = TextureStateOf(texture);
    const auto swap = CaptureSwap(state.builder.format);
    if (!swap) {
        Log("nvn: frame %llu: no capture of format 0x%x", static_cast<ull>(frame), state.builder.format);
        return;
    }
    NoteImageUse(state, ImageUse::capture, 0);
    std::unique_ptr<ImageDownload> download = StartDownload(state, 0);
    // Needs four bytes for each pixel, as the PNG writer reads that many. The first operand is
    // 64-bit, so the product isn't cut to 32 bits.
    if (!download || download->size < uint64_t{download->width} * download->height * 4) {
        Log("nvn: frame %llu: the presented texture has no image yet", static_cast<ull>(frame));
        return;
    }
    Log("nvn: frame %llu (t=%.1f s): capturing to frame_%llu.png", static_cast<ull>(frame), Uptime().second,
        static_cast<ull>(frame));
    std::lock_guard lock(g_captures_mu);
    // Braced values are evaluated left to right, so the width and height are read before the
    // download is moved away.
    g_captures.push_back({frame, download->width, download->height, *swap, std::move(download)});
}

void WriteCapture(uint64_t frame, uint32_t width, uint32_t height, bool swap, std::vector<uint8_t> bytes) {
    if (swap) {
        // Exchanges bytes 0 and 2 of each pixel, turning R, G, B, A into B, G, R, A; green and
        // alpha stay in place.
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
    }
    const std::string name = "frame_" + std::to_string(frame) + ".png";
    const std::string path = options::OutputPath(name.c_str());
    if (!WriteBgraPng(path, width, height, bytes.data())) Log("nvn: could not write %s", path.c_str());
}

// Hands every finished download to the writer, keeping the others in order.
void PollCaptures() {
    std::lock_guard lock(g_captures_mu);
    if (g_captures.empty()) return;
    const VkDevice device = *Vk().device->GetLogical();
    const auto& dld = Vk().device->GetDispatchLoader();
    std::vector<PendingCapture> waiting;
    for (PendingCapture& capture : g_captures) {
        // Only asks for the fence's state and never blocks the present; an unfinished download is
        // looked at again on the next one.
        if (dld.vkGetFenceStatus(device, *capture.download->fence) != VK_SUCCESS) {
            waiting.push_back(std::move(capture));
            continue;
        }
        // Held by a shared pointer so that copying the task doesn't copy the pixels. The other
        // values are captured by copy because the queue entry is dropped below.
        auto bytes = std::make_shared<std::vector<uint8_t>>(capture.download->Take());
        CaptureAsync([frame = capture.frame, width = capture.width, height = capture.height, swap = capture.swap,
                      bytes] { WriteCapture(frame, width, height, swap, std::move(*bytes)); });
    }
    g_captures = std::move(waiting);
}

} // namespace

int32_t FpsModeOf(const std::string& value, bool present_interval_set) {
    if (value.empty() && present_interval_set) return kFollowGame;
    const std::string rate = value.empty() ? "30" : value;
    if (rate == "30") return 2;
    if (rate == "60") return 1;
    if (rate == "uncapped") return 0;
    Fatal("RT_FPS=%s: expected 30, 60 or uncapped", rate.c_str());
}

// Decides the mode on first use: the environment, then the option table, then the default in
// FpsModeOf.
int32_t FpsInterval() {
    int32_t mode = g_fps_interval.load();
    if (mode != kUndecided) return mode;
    // The environment first, so that a value the option table refuses gets
    // this message.
    std::string value = env::Text("RT_FPS");
    if (value.empty()) {
        const char* option = options::Get("RT_FPS");
        value = option != nullptr ? option : "";
    }
    const int32_t decided = FpsModeOf(value, env::Get("RT_PRESENT_INTERVAL").has_value());
    // Stores only if the mode is still undecided, so a choice made meanwhile by another thread or
    // the F8 key wins; the second load returns whichever value stands.
    g_fps_interval.compare_exchange_strong(mode, decided);
    return g_fps_interval.load();
}

int32_t PacedInterval(int32_t game_interval) {
    static const bool told = [] {
        const int32_t mode = FpsInterval();
        if (mode >= 0) Log("nvn window: frame rate %s (RT_FPS)", RateName(mode));
        // Called for its check and log line, so a bad RT_PRESENT_INTERVAL stops the run at the
        // first present even when the mode makes the cap irrelevant.
        Cap();
        return true;
    }();
    (void)told;
    const int32_t mode = FpsInterval();
    if (mode >= 0) return mode;
    const int32_t cap = Cap();
    // The cap can only shorten the interval: cap 1 turns a game interval of 2 into 1, while cap 2
    // leaves 1 alone.
    return cap >= 0 && cap < game_interval ? cap : game_interval;
}

void CycleFpsOnKey(int32_t effective_interval) {
    if (!input::TakeFpsKey()) return;
    // Steps from the rate in effect: 30 to 60, 60 to uncapped, uncapped to 30. A game followed at
    // interval 2 thus goes to 60, and from then on neither its interval nor the cap counts.
    const int32_t mode = effective_interval >= 2 ? 1 : effective_interval == 1 ? 0 : 2;
    g_fps_interval.store(mode);
    Log("nvn window: F8 (t=%.1f s): frame rate %s", Uptime().second, RateName(mode));
}

std::set<uint64_t> CaptureFrames(const std::string& text) {
    std::set<uint64_t> frames;
    size_t start = 0;
    // `start` may equal the size, which yields one last empty item; the next step passes the end.
    // "5,,7" is cut into "5", "" and "7", and only the numbers are kept.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        size_t at = 0;
        while (at < item.size() && (item[at] == ' ' || item[at] == '\t')) ++at;
        // Checked before the conversion because strtoull would accept a minus sign and wrap "-1"
        // to a huge frame number.
        if (at < item.size() && std::isdigit(static_cast<unsigned char>(item[at]))) {
            frames.insert(std::strtoull(item.c_str() + at, nullptr, 10));
        } else if (at < item.size()) {
            Log("nvn window: RT_CAPTURE item \"%s\" is not a frame number: skipped", item.c_str());
        }
        start = end + 1;
    }
    return frames;
}

std::optional<bool> CaptureSwap(uint32_t format) {
    switch (format) {
    case 37:
    case 55:
    case 56:
    case 109:
        return true;
    case 153:
    case 154:
    case 155:
    case 156:
        return false;
    // Formats not listed have no known byte order here, so RequestCapture declines them instead of
    // writing wrong colours.
    default:
        return std::nullopt;
    }
}

void DebugKeysAndCaptures(uint64_t frame, uint64_t texture) {
    const auto [window, flag] = DebugKeys(frame);
    // One request even when several reasons meet on a frame, so each frame gives at most one file.
    if (Frames().count(frame) != 0 || flag || window) RequestCapture(frame, texture);
    // Polled on every present, with or without a new request, because a download usually finishes
    // some frames after it was started.
    PollCaptures();
}

} // namespace rt::nvn
