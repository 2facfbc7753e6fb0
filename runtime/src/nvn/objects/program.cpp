// The NVN program entry points, the control-section parse, the code-memory
// tag and the program model check of the call tap.
#include "nvn/objects/program.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/objects/memory_pools.h"
#include "nvn/services.h"
#include "rt.h"

namespace rt::nvn {

namespace {

constexpr uint32_t kControlMagic = 0x98761234;
// Both format words must match before the fixed offsets in ParseControlBytes are used.
constexpr uint32_t kFormatWord0 = 0x120;
constexpr uint32_t kFormatWord1 = 0xB;
constexpr uint32_t kTagMagic = 0x12345678;
constexpr uint32_t kComputeTagMagic = 0x12345679;
// The tag sits ahead of the program only when this much room is there.
constexpr uint32_t kTagRoom = 48;
// Each record holds the code address at 0 and the control section's address at 8.
constexpr uint32_t kStageRecordSize = 16;

// Stored as it stands at the start of a stage's code. The fields fill 24 bytes with no padding, so
// memcmp in CompareTag compares nothing but real values.
struct Tag {
    uint32_t magic;
    uint32_t program_size;
    uint64_t program;
    uint64_t tag_value;
};
static_assert(sizeof(Tag) == 24);

// Copies instead of casting the pointer, so the offset need not be aligned. There is no bounds
// check: the caller must keep offset plus size inside the buffer.
template <typename T>
T At(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Both numbers are passed even when the format uses one; printf functions ignore surplus
// arguments. Text beyond 159 characters is cut off.
void SetMessage(std::string& message, const char* format, uint32_t a, uint32_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    message = text;
}

// Used both to write the tag and to check the driver's, so the two cannot drift apart.
Tag TagOf(const ProgramStage& stage, uint64_t program) {
    return {stage.stage == kNvnComputeStage ? kComputeTagMagic : kTagMagic, stage.program_size, program,
            stage.tag_value};
}

Program* ProgramAt(uint64_t program) { return As<Program>(program, Type::program); }

// ---- Entry points ----

bool nvnProgramInitialize(GuestContext*, uint64_t program, uint64_t) {
    auto object = std::make_unique<Program>();
    object->address = program;
    // From here the header holds the only pointer to the object, until nvnProgramFinalize deletes
    // it.
    PutHeader(program, Type::program, object.release());
    return true;
}

void nvnProgramFinalize(GuestContext*, uint64_t program) {
    Program* object = ProgramAt(program);
    PutHeader(program, Type::program, nullptr);
    delete object;
}

void nvnProgramSetDebugLabel(GuestContext*, uint64_t program, uint64_t) { ProgramAt(program); }

// Replaces the program's whole set of stages. Input the layer cannot handle stops the run, so the
// only value returned is true.
bool nvnProgramSetShaders(GuestContext*, uint64_t program, int32_t count, uint64_t stage_data) {
    Program* object = ProgramAt(program);
    if (count < 1 || count > static_cast<int32_t>(kNvnStageCount)) {
        Fatal("nvn: nvnProgramSetShaders: %d stages (the layer handles 1 to %u)", count, kNvnStageCount);
    }
    // Without this, a stage from an earlier call would linger when the new call names fewer
    // stages.
    object->stages = {};
    object->stage_mask = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t record = stage_data + kStageRecordSize * static_cast<uint64_t>(i);
        const uint64_t code = Load<uint64_t>(record);
        const uint64_t control = Load<uint64_t>(record + 8);
        std::string message;
        const std::optional<ProgramStage> stage = ParseControl(control, code, message);
        if (!stage) Fatal("nvn: nvnProgramSetShaders: stage %d: %s", i, message.c_str());
        // FindPool gives an all-zero span when no pool contains the address.
        if (FindPool(code).pool == 0) {
            Fatal("nvn: nvnProgramSetShaders: stage %d: code at 0x%llx is in no memory pool", i,
                  static_cast<unsigned long long>(code));
        }
        // The tag goes at the start of the code, ahead of the program. With program_offset 48 it
        // is written; with 47 the memory is left alone.
        if (stage->program_offset >= kTagRoom) Store(code, TagOf(*stage, program));
        // Indexed by the stage number from the control section, not by the record's position, so
        // records may come in any order; if two name the same stage, the later one wins.
        object->stages[stage->stage] = {*stage, true};
        object->stage_mask |= 1u << stage->stage;
    }
    return true;
}

const bool kRegistered = [] {
    NVN_ENTRY(nvnProgramInitialize);
    NVN_ENTRY(nvnProgramFinalize);
    NVN_ENTRY(nvnProgramSetDebugLabel);
    NVN_ENTRY(nvnProgramSetShaders);
    return true;
}();

// ---- Program model check ----

struct ModelCounters {
    // Guards all the counters and the set; ShadowSetShaders holds it for its whole run.
    std::mutex mu;
    unsigned long long checked = 0;
    unsigned long long different = 0;
    unsigned long long unhandled = 0;
    // Pairs of stage mask and driver word already seen, so that each is logged at most once.
    std::set<std::pair<uint32_t, uint32_t>> words;
};

ModelCounters& Model() {
    static ModelCounters counters;
    return counters;
}

// Strips trailing zeros: 100 becomes 10, then 1, and passes; 120 stops at 12 and fails. 0 fails as
// well.
bool PowerOfTen(unsigned long long n) {
    while (n >= 10 && n % 10 == 0) n /= 10;
    return n == 1;
}

// Compares the tag the driver left for one stage with the layer's; appends
// the difference to `text`.
void CompareTag(const ProgramStage& stage, int index, uint64_t program, std::string& text) {
    // The code address is one of the driver's GPU addresses here and must be translated before it
    // can be loaded from.
    const uint64_t guest = DriverGpuToGuest(stage.code);
    if (guest == 0) {
        text += " stage " + std::to_string(index) + ": code not in a known pool;";
        return;
    }
    const Tag driver = Load<Tag>(guest);
    const Tag layer = TagOf(stage, program);
    const bool writes = stage.program_offset >= kTagRoom;
    // Where the layer writes a tag, all 24 bytes must agree. Where it writes none, those bytes may
    // be anything, so the only difference is finding the magic there after all.
    const bool differs = writes ? std::memcmp(&driver, &layer, sizeof driver) != 0 : driver.magic == layer.magic;
    if (!differs) return;
    char line[200];
    std::snprintf(line, sizeof line, " stage %d (offset 0x%x): tag {0x%x, 0x%x, 0x%llx, 0x%llx}, layer %s;", index,
                  stage.program_offset, driver.magic, driver.program_size,
                  static_cast<unsigned long long>(driver.program), static_cast<unsigned long long>(driver.tag_value),
                  writes ? "writes one" : "writes none");
    text += line;
}

} // namespace

// Needs kControlSectionSize readable bytes. The message is set only on failure; on success it is
// left untouched.
std::optional<ProgramStage> ParseControlBytes(const uint8_t* bytes, uint64_t code_address, std::string& message) {
    const uint32_t magic = At<uint32_t>(bytes, 0x000);
    if (magic != kControlMagic) {
        SetMessage(message, "control section magic 0x%x", magic);
        return std::nullopt;
    }
    const uint32_t format0 = At<uint32_t>(bytes, 0x00C);
    const uint32_t format1 = At<uint32_t>(bytes, 0x010);
    if (format0 != kFormatWord0 || format1 != kFormatWord1) {
        SetMessage(message, "control section format 0x%x/0x%x (the layer knows 0x120/0xb)", format0, format1);
        return std::nullopt;
    }
    const uint32_t number = At<uint32_t>(bytes, 0x714);
    // Keeps the number usable as an index into the stages and as a shift for the stage mask.
    if (number >= kNvnStageCount) {
        SetMessage(message, "control section stage %u", number);
        return std::nullopt;
    }
    ProgramStage stage{};
    stage.stage = number;
    stage.code = code_address;
    stage.program_offset = At<uint32_t>(bytes, 0x708);
    stage.program_size = At<uint32_t>(bytes, 0x6F8);
    stage.constant_offset = At<uint32_t>(bytes, 0x700);
    stage.constant_size = At<uint32_t>(bytes, 0x6FC);
    stage.local_memory_size = At<uint32_t>(bytes, 0x710);
    // For other stages the workgroup and shared memory fields keep their initial values.
    if (number == kNvnComputeStage) {
        stage.workgroup_size = {At<uint32_t>(bytes, 0x748), At<uint32_t>(bytes, 0x74C), At<uint32_t>(bytes, 0x750)};
        stage.shared_memory_size = At<uint32_t>(bytes, 0x754);
    }
    stage.tag_value = At<uint64_t>(bytes, 0x778);
    return stage;
}

// Copies the section out of guest memory first, so the parser itself works on plain host bytes.
std::optional<ProgramStage> ParseControl(uint64_t control_address, uint64_t code_address, std::string& message) {
    uint8_t bytes[kControlSectionSize];
    g_mem.Read(control_address, bytes, sizeof bytes);
    return ParseControlBytes(bytes, code_address, message);
}

// Checks one call made to the game's driver: x0 to x2 before the call hold the program, the stage
// count and the records, and x0 after it holds the result. It only counts and logs differences.
void ShadowSetShaders(const char*, const GuestContext& before, const GuestContext& after) {
    ModelCounters& model = Model();
    std::lock_guard lock(model.mu);
    ++model.checked;
    std::string text;
    uint32_t mask = 0;
    const uint64_t program = before.x[0];
    // The count is a 32-bit argument, so only the low half of the register is used.
    const auto count = static_cast<int32_t>(before.x[1]);
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(kNvnStageCount); ++i) {
        const uint64_t record = before.x[2] + kStageRecordSize * static_cast<uint64_t>(i);
        const uint64_t code = Load<uint64_t>(record);
        uint8_t bytes[kControlSectionSize];
        g_mem.Read(Load<uint64_t>(record + 8), bytes, sizeof bytes);
        std::string message;
        const std::optional<ProgramStage> stage = ParseControlBytes(bytes, code, message);
        if (!stage) {
            if (++model.unhandled <= 20) Log("nvn program model: not handled by the layer: %s", message.c_str());
            // One stage the layer cannot parse ends the check of the whole call: the mask would be
            // incomplete, and differences gathered so far are not logged.
            return;
        }
        mask |= 1u << stage->stage;
        CompareTag(*stage, i, program, text);
    }
    // Read from the driver's own program object. The low byte is compared with the mask, while the
    // whole word is kept for the log.
    const uint32_t word = Load<uint32_t>(program + 0x68);
    if ((word & 0xFF) != mask) {
        char line[64];
        std::snprintf(line, sizeof line, " stage mask: driver 0x%x, layer 0x%x;", word & 0xFF, mask);
        text += line;
    }
    // A bool result occupies the low byte of the register; the bits above it are not to be relied
    // on.
    if ((after.x[0] & 0xFF) == 0) text += " the driver returned false;";
    // The count goes up only when there is text, and keeps rising after the 20 logged lines.
    if (!text.empty() && ++model.different <= 20) Log("nvn program model: DIFFERENT:%s", text.c_str());
    // The insertion comes first, so new pairs are still recorded once logging has stopped at 20.
    if (model.words.insert({mask, word}).second && model.words.size() <= 20) {
        Log("nvn program model: stage mask 0x%x, driver's program word +0x68 = 0x%x", mask, word);
    }
    if (PowerOfTen(model.checked)) {
        Log("nvn program model: %llu calls checked, %llu different, %llu not handled", model.checked,
            model.different, model.unhandled);
    }
}

void InstallProgramShadows() { tap::AddShadow("nvnProgramSetShaders", ShadowSetShaders); }

} // namespace rt::nvn
