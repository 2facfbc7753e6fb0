/*
 * Stores uploaded macro words by start address and turns them into a runnable program at the first
 * call. Execute refuses nesting and hands over to Run, which takes a cached program or finds the
 * code, hashes it, asks MakeHLEProgram for a built-in and otherwise compiles an interpreter.
 * macro_code and upload_order hold the same start addresses. compiled_macros keeps its entry until
 * ClearCode, so an address that already ran has to be cleared before new words for it take effect.
 */
#include "video_core/macro/macro.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "common/assert.h"
#include "common/fs/fs.h"
#include "common/fs/fs_paths.h"
#include "common/logging/log.h"
#include "common/settings.h"
#include "video_core/engines/maxwell_3d.h"
#include "video_core/macro/macro_hle.h"
#include "video_core/macro/macro_interpreter.h"

namespace Tegra {

// The result depends on word order and is looked up in kHLEMacroHashes, so a change to the fold or
// its constants would stop known macros from finding their built-in programs.
u64 HashMacroCode(std::span<const u32> code) {
    constexpr u64 m = 0xC6A4A7935BD1E995ULL;
    u64 hash = 0;
    for (const u32 word : code) {
        u64 k = u64{word} * m;
        k ^= k >> 47;
        k *= m;
        hash = (hash ^ k) * m + 0xE6546B64;
    }
    return hash;
}

MacroEngine::MacroEngine(Engines::Maxwell3D& maxwell3d_) : maxwell3d{maxwell3d_} {}

MacroEngine::~MacroEngine() = default;

void MacroEngine::AddCode(u32 method, u32 data) {
    auto [it, inserted] = macro_code.try_emplace(method);
    if (inserted) {
        upload_order.push_back(method);
    }
    it->second.push_back(data);
}

void MacroEngine::ClearCode(u32 method) {
    if (const auto it = compiled_macros.find(method); it != compiled_macros.end()) {
        // The running program may be the one being cleared; destroying it now would free the
        // object whose Execute is still on the stack.
        if (executing) {
            retired.push_back(std::move(it->second.program));
        }
        compiled_macros.erase(it);
    }
    if (macro_code.erase(method) != 0) {
        std::erase(upload_order, method);
    }
}

std::unique_ptr<CachedMacro> MacroEngine::Compile(std::span<const u32> code) {
    return std::make_unique<MacroInterpreterImpl>(maxwell3d, code);
}

const std::vector<u32>* MacroEngine::FindCode(u32 method) {
    if (const auto it = macro_code.find(method); it != macro_code.end()) {
        return &it->second;
    }
    const auto enclosing = std::ranges::find_if(upload_order, [this, method](u32 start) {
        // Testing start <= method first keeps the unsigned difference from wrapping. With 8 words
        // stored at 0x10, a call to 0x13 gives 3 < 8 and copies the last 5 words.
        return start <= method && method - start < macro_code.at(start).size();
    });
    if (enclosing == upload_order.end()) {
        return nullptr;
    }
    const std::vector<u32>& code = macro_code.at(*enclosing);
    // Copied before macro_code gets the new key, because an insertion may rehash the map and leave
    // the reference to the enclosing code dangling.
    std::vector<u32> tail(code.begin() + (method - *enclosing), code.end());
    upload_order.push_back(method);
    return &(macro_code[method] = std::move(tail));
}

void MacroEngine::Execute(u32 method, const std::vector<u32>& parameters) {
    if (executing) {
        ASSERT_MSG(false, "Macro 0x{:x} called from inside a macro", method);
        return;
    }
    executing = true;
    Run(method, parameters);
    executing = false;
    retired.clear();
}

void MacroEngine::Run(u32 method, const std::vector<u32>& parameters) {
    const bool hle_disabled = Settings::values.disable_macro_hle.GetValue();
    if (const auto it = compiled_macros.find(method); it != compiled_macros.end()) {
        // Built-in programs ask for the refresh themselves, as some draw from the address of the
        // arguments instead.
        if (!it->second.is_hle && maxwell3d.macro_args_dirty) {
            maxwell3d.RefreshParametersImpl();
        }
        it->second.program->Execute(parameters, method);
        return;
    }
    const std::vector<u32>* code = FindCode(method);
    if (code == nullptr) {
        ASSERT_MSG(false, "Macro 0x{0:x} was not uploaded", method);
        return;
    }
    const u64 hash = HashMacroCode(*code);
    // The first run may clear the macro's own code (and its cache entry):
    // what the dump needs is taken first.
    std::optional<std::vector<u32>> dumped;
    if (Settings::values.dump_macros.GetValue()) {
        dumped = *code;
    }
    CacheInfo& info = compiled_macros[method];
    info.code_hash = hash;
    // A changed setting does not touch cached programs; they keep their kind until ClearCode.
    if (!hle_disabled) {
        info.program = MakeHLEProgram(info.code_hash, maxwell3d);
        info.is_hle = info.program != nullptr;
    }
    if (!info.program) {
        info.program = Compile(*code);
        if (maxwell3d.macro_args_dirty) {
            maxwell3d.RefreshParametersImpl();
        }
    }
    info.program->Execute(parameters, method);
    if (dumped) {
        Dump(hash, *dumped);
    }
}

void MacroEngine::Dump(u64 hash, std::span<const u32> code) const {
    const auto& directory = Common::FS::GetZuntPath(Common::FS::ZuntPath::DumpDir);
    if (!Common::FS::CreateDir(directory)) {
        LOG_ERROR(Common_Filesystem, "Failed to create dump directory");
        return;
    }
    const auto path = directory / fmt::format("{:016x}_{:016x}_{}.macro", Settings::GetCurrentProgramID(), hash, "jit");
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    if (!file) {
        LOG_ERROR(Common_Filesystem, "Unable to open or create file at {}", path.string());
        return;
    }
    for (const u32 word : code) {
        // Low byte first whatever the host's byte order: 0x11223344 is written as 44 33 22 11.
        const char bytes[4]{static_cast<char>(word), static_cast<char>(word >> 8), static_cast<char>(word >> 16),
                            static_cast<char>(word >> 24)};
        file.write(bytes, sizeof(bytes));
    }
}

} // namespace Tegra
