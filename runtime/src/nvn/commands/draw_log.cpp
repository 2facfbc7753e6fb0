// The draw log's line, its frame and the program toggle.
#include "nvn/commands/draw_log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "nvn/commands/draws.h"
#include "nvn/pipelines/pipeline_record.h"
#include "nvn/objects/render.h"
#include "nvn/objects/render_state.h"
#include "rt.h"

namespace rt::nvn {

namespace {

using ull = unsigned long long;

std::atomic<uint64_t> g_draw_log_frame{0};
std::atomic<bool> g_skip_toggled{false};
// Numbers the lines from 0 for the whole process; a newly chosen frame does not restart it.
std::atomic<uint64_t> g_lines{0};

// Formats one item into a fixed buffer; vsnprintf cuts it at 159 characters and still terminates
// it. Text that can grow longer has to be joined with += instead, as DrawLogLine does.
__attribute__((format(printf, 2, 3))) void Append(std::string& text, const char* format, ...) {
    char item[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(item, sizeof item, format, args);
    va_end(args);
    text += item;
}

std::string StagesText(const RenderState& state) {
    std::string text;
    for (uint32_t slot = 0; slot < kStageCount; ++slot) {
        const StageSlot& stage = state.graphics_stages[slot];
        if (stage.present) Append(text, " %u:%016llx", slot, static_cast<ull>(StageContentHash(stage.stage)));
    }
    return text;
}

std::string TargetsText(const RenderState& state) {
    std::string text;
    // The array size bounds the loop too, so an oversized count cannot read past the targets.
    // Skipped entries do not renumber the rest: with targets 0 and 2 bound the text names c0 and
    // c2.
    for (uint32_t i = 0; i < state.colour_target_count && i < state.colour_targets.size(); ++i) {
        const RenderTarget& target = state.colour_targets[i];
        if (!target.Bound()) continue;
        const TextureState texture = StateOf(target);
        Append(text, " c%u=0x%llx/0x%x/%ux%u", i, static_cast<ull>(target.StorageAddress()), texture.builder.format,
               texture.builder.width, texture.builder.height);
    }
    if (state.depth_target_bound && state.depth_target.Bound()) {
        Append(text, " z=0x%llx/0x%x", static_cast<ull>(state.depth_target.StorageAddress()),
               StateOf(state.depth_target).builder.format);
    }
    return text;
}

std::string VertexText(const RenderState& state) {
    std::string text;
    for (uint32_t i = 0; i < state.vertex_attrib_count && i < kVertexSlots; ++i) {
        // Three fields share the word: bits 0-7 (zero leaves the attribute out), bits 8-12 after
        // the @ and bits 13 up after the +. A word of 0x622F in slot 0 prints as a0=0x2f@2+3.
        const uint32_t word = state.vertex_attribs[i];
        if ((word & 0xFF) == 0) continue;
        Append(text, " a%u=0x%x@%u+%u", i, word & 0xFF, word >> 8 & 0x1F, word >> 13);
    }
    for (uint32_t i = 0; i < state.vertex_stream_count && i < kVertexSlots; ++i) {
        Append(text, " s%u=0x%llx+0x%llx/%u,%u", i, static_cast<ull>(state.vertex_buffers[i].address),
               static_cast<ull>(state.vertex_buffers[i].size), static_cast<uint32_t>(state.vertex_streams[i]),
               static_cast<uint32_t>(state.vertex_streams[i] >> 32));
    }
    return text;
}

std::string BlendText(const RenderState& state) {
    std::string text;
    const uint32_t enables = state.colour & 0xFF;
    for (uint32_t i = 0; i < state.colour_target_count && i < kBlendTargets; ++i) {
        // Bit i of the low colour byte enables target i. An enabled target prints bytes 1 to 4 of
        // its blend word in decimal and byte 5 in hex, so 0x060201050400 on target 0 gives
        // 0:4/5,1/2,eq06.
        if ((enables >> i & 1) == 0) continue;
        const uint64_t word = state.blend[i];
        Append(text, " %u:%u/%u,%u/%u,eq%02x", i, static_cast<uint32_t>(word >> 8 & 0xFF),
               static_cast<uint32_t>(word >> 16 & 0xFF), static_cast<uint32_t>(word >> 24 & 0xFF),
               static_cast<uint32_t>(word >> 32 & 0xFF), static_cast<uint32_t>(word >> 40 & 0xFF));
    }
    return text.empty() ? " off" : text;
}

} // namespace

void SetDrawLogFrame(uint64_t frame) { g_draw_log_frame = frame; }
uint64_t DrawLogFrame() { return g_draw_log_frame; }

bool FlipToggledPrograms() {
    bool skipped = g_skip_toggled.load();
    // A failed exchange reloads skipped with the current value, so after the loop it holds the
    // value this call replaced. Two flips at once therefore both count, which a separate load and
    // store would not ensure.
    while (!g_skip_toggled.compare_exchange_weak(skipped, !skipped)) {
    }
    return !skipped;
}

bool ToggledProgramsSkipped() { return g_skip_toggled.load(); }

std::vector<uint64_t> ToggledProgramList(const char* value) {
    std::vector<uint64_t> programs;
    const std::string text = value == nullptr ? "" : value;
    size_t start = 0;
    while (start <= text.size()) {
        // With no comma left the item runs to the end of the text and start becomes size + 1,
        // which ends the loop. Empty items, as in "1a,,2b", are dropped without a log line.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) continue;
        char* end = nullptr;
        const unsigned long long hash = std::strtoull(item.c_str(), &end, 16);
        // strtoull stops at the first character it cannot use and accepts a sign, turning -1 into
        // the largest value. So an item must be consumed to its end, which refuses 1ag, and may
        // not begin with a sign.
        if (end == item.c_str() || *end != '\0' || item[0] == '-' || item[0] == '+') {
            Log("nvn: RT_NVN_TOGGLE_PROGRAMS: \"%s\" is not a hexadecimal program hash; left out", item.c_str());
            continue;
        }
        programs.push_back(hash);
    }
    return programs;
}

bool ToggledProgramDropped(const RenderState& state) {
    // Parsed on the first call, even while the toggle is off; later changes to the variable have
    // no effect. The hash below is worked out only once the cheaper tests pass.
    static const std::vector<uint64_t> programs = ToggledProgramList(std::getenv("RT_NVN_TOGGLE_PROGRAMS"));
    if (!g_skip_toggled.load() || !state.compute_stage.present || programs.empty()) return false;
    const uint64_t hash = StageContentHash(state.compute_stage.stage);
    return std::find(programs.begin(), programs.end(), hash) != programs.end();
}

std::string DrawLogLine(const RenderState& state, uint64_t frame, uint64_t number, bool indirect, bool gpu_parameters,
                        const DrawRecord& record, const std::string& skip_reason, const std::string& reads) {
    const uint64_t ds = state.depth_stencil;
    const uint32_t polygon = state.polygon;
    std::string line;
    Append(line, "nvn drawlog f%llu #%llu:%s%s mode %u %s %d x%d (first %d, base instance %d)", static_cast<ull>(frame),
           static_cast<ull>(number), indirect ? " indirect" : "", gpu_parameters ? " (GPU parameters)" : "",
           record.mode, record.index_type != 0 ? "indexed" : "arrays", record.count, record.instance_count,
           record.first, record.base_instance);
    // These texts grow with the bound state and can pass Append's limit, so they are concatenated.
    // Each item brings its own leading space, and the caller's reads text is joined the same way.
    line += "; stages" + StagesText(state) + "; targets" + TargetsText(state) + "; vertex" + VertexText(state);
    Append(line, "; depth test %u write %u func %u range %.3f-%.3f", static_cast<uint32_t>(ds & 1),
           static_cast<uint32_t>(ds >> 1 & 1), static_cast<uint32_t>(ds >> 8 & 0xFF), state.depth_ranges[0].near_value,
           state.depth_ranges[0].far_value);
    Append(line, "; stencil %u funcs 0x%02x ops 0x%04x/0x%04x ref %u/%u masks 0x%x/0x%x 0x%x/0x%x",
           static_cast<uint32_t>(ds >> 2 & 1), static_cast<uint32_t>(ds >> 16 & 0xFF),
           static_cast<uint32_t>(ds >> 32 & 0xFFFF), static_cast<uint32_t>(ds >> 48 & 0xFFFF),
           static_cast<uint32_t>(state.stencil_reference.front), static_cast<uint32_t>(state.stencil_reference.back),
           state.stencil_value_mask.front, state.stencil_value_mask.back, state.stencil_write_mask.front,
           state.stencil_write_mask.back);
    Append(line, "; cull %u front %u offset 0x%x (%g, %g, %g); channels 0x%08x", polygon & 0xFF, polygon >> 8 & 0xFF,
           polygon >> 24 & 0xFF, static_cast<double>(state.polygon_offset[0]),
           static_cast<double>(state.polygon_offset[1]), static_cast<double>(state.polygon_offset[2]),
           state.channel_mask);
    line += "; blend" + BlendText(state) + "; reads" + reads;
    if (!skip_reason.empty()) line += "; SKIPPED: " + skip_reason;
    return line;
}

void LogDraw(const RenderState& state, uint64_t frame, bool indirect, bool gpu_parameters, const DrawRecord& record,
             const std::string& skip_reason, const std::string& reads) {
    // The atomic increment gives each draw its own number even when several threads log, though
    // their lines may then reach the log out of number order.
    const uint64_t number = g_lines++;
    Log("%s", DrawLogLine(state, frame, number, indirect, gpu_parameters, record, skip_reason, reads).c_str());
}

} // namespace rt::nvn
