// The base of every command in a command list: its table of virtual
// operations, then the 16-byte common header. The processor reads the
// magic and the size from the raw bytes before it trusts a record.
#pragma once

#include <cstddef>
#include <string>

#include "common/common_types.h"

namespace AudioCore::ADSP::AudioRenderer {
class CommandListProcessor;
}

namespace AudioCore::Renderer {

constexpr u32 kCommandMagic = 0xCAFEBABE;
// Offsets in a record, for the processor's checks.
constexpr size_t kCommandMagicOffset = 8;
constexpr size_t kCommandEnabledOffset = 12;
constexpr size_t kCommandSizeOffset = 14;

struct ICommand {
    virtual ~ICommand() = default;

    // Appends a text description of the command.
    virtual void Dump(const ADSP::AudioRenderer::CommandListProcessor& processor, std::string& string) = 0;
    virtual void Process(const ADSP::AudioRenderer::CommandListProcessor& processor) = 0;
    // False stops the list at this command, to resume at it later.
    virtual bool Verify(const ADSP::AudioRenderer::CommandListProcessor& processor) = 0;

    u32 magic{kCommandMagic};
    bool enabled{true};
    u8 type{};
    s16 size{};
    u32 estimated_process_time{};
    u32 node_id{};
};
static_assert(sizeof(ICommand) == 24);

} // namespace AudioCore::Renderer
