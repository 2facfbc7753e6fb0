// NVN programs: the control section of each shader stage parsed into a
// ProgramStage, the host object of a program with its six stage slots, and
// the tag the console's driver writes at the start of a stage's code memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "guest_abi.h"
#include "nvn/object.h"

namespace rt::nvn {

// NVN stage numbers: 0 vertex, 1 fragment, 2 geometry, 3 tessellation
// control, 4 tessellation evaluation, 5 compute.
inline constexpr uint32_t kNvnStageCount = 6;
inline constexpr uint32_t kNvnComputeStage = 5;

// The bytes of a control section the layer reads.
inline constexpr size_t kControlSectionSize = 2048;
inline constexpr size_t kControlBytesRead = 0x780;

// One shader stage as its control section describes it. Offsets count from
// `code`, the GPU address of the stage's code memory (a guest address in
// this layer).
struct ProgramStage {
    uint32_t stage;
    uint64_t code;
    uint32_t program_offset;
    uint32_t program_size;
    uint32_t constant_offset;
    uint32_t constant_size;
    uint32_t local_memory_size;
    std::array<uint32_t, 3> workgroup_size;
    uint32_t shared_memory_size;
    uint64_t tag_value;
};
static_assert(sizeof(ProgramStage) == 64);

// The host object of a program: bit n of the stage mask is set when the
// slot of NVN stage n holds a stage.
class Program final : public Object {
public:
    struct Slot {
        ProgramStage stage{};
        bool present = false;
    };
    uint64_t address = 0;
    std::array<Slot, kNvnStageCount> stages{};
    uint32_t stage_mask = 0;
};

// Parses the control section at `control_address` (2048 bytes of guest
// memory); on failure none, with the reason in `message`.
std::optional<ProgramStage> ParseControl(uint64_t control_address, uint64_t code_address, std::string& message);

// The same over bytes already in host memory (at least kControlBytesRead).
std::optional<ProgramStage> ParseControlBytes(const uint8_t* bytes, uint64_t code_address, std::string& message);

// Registers the program model check with the call tap.
void InstallProgramShadows();

// The program model check: what the layer's nvnProgramSetShaders would do
// against what the game's driver did (registers before and after its call).
void ShadowSetShaders(const char* name, const GuestContext& before, const GuestContext& after);

} // namespace rt::nvn
