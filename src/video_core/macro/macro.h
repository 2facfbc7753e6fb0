// The macro engine of a 3D engine: the code the game uploads per start
// address, and the program compiled for a start address at its first call:
// a built-in program when the code's hash is a known one, else the
// interpreter over the code.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "common/common_types.h"

namespace Tegra {

namespace Engines {
class Maxwell3D;
}

// A program a macro call runs: the interpreter or a built-in program.
class CachedMacro {
public:
    virtual ~CachedMacro() = default;
    virtual void Execute(const std::vector<u32>& parameters, u32 method) = 0;
};

// 64-bit hash-combine fold of the code words, seed 0; empty code hashes to 0.
u64 HashMacroCode(std::span<const u32> code);

class MacroEngine {
public:
    struct CacheInfo {
        std::unique_ptr<CachedMacro> program;
        u64 code_hash = 0;
        bool is_hle = false;
    };

    explicit MacroEngine(Engines::Maxwell3D& maxwell3d);
    ~MacroEngine();
    MacroEngine(const MacroEngine&) = delete;
    MacroEngine& operator=(const MacroEngine&) = delete;

    // Appends a word to the code stored at a start address.
    void AddCode(u32 method, u32 data);
    // Forgets the code and the compiled program of a start address.
    void ClearCode(u32 method);
    // Runs the macro at a start address with the call's arguments.
    void Execute(u32 method, const std::vector<u32>& parameters);

    std::unique_ptr<CachedMacro> Compile(std::span<const u32> code);

private:
    // The code of a start address, copying the tail of an enclosing macro
    // when the start lies inside one; null when none holds it.
    const std::vector<u32>* FindCode(u32 method);
    void Run(u32 method, const std::vector<u32>& parameters);
    void Dump(u64 hash, std::span<const u32> code) const;

    Engines::Maxwell3D& maxwell3d;
    absl::flat_hash_map<u32, std::vector<u32>> macro_code;
    // Start addresses in upload order, for the search of an enclosing macro.
    std::vector<u32> upload_order;
    absl::flat_hash_map<u32, CacheInfo> compiled_macros;
    // Set while a program runs: a program that clears its own code is kept
    // alive here until it returns, and a macro sent from a macro is refused.
    bool executing = false;
    std::vector<std::unique_ptr<CachedMacro>> retired;
};

} // namespace Tegra
