// Translation time per program, from the code words to the SPIR-V words
// (decode, control-flow graph, structured IR, the IR passes, the back end),
// over the family programs and a 500-instruction mix of them. The reference
// in the same run is the SPIR-V tools' validator (in process) on the module
// the translation produced.
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <spirv-tools/libspirv.hpp>

#include "family_programs.h"
#include "shader_compiler/backend/bindings.h"
#include "shader_compiler/backend/spirv/emit_spirv.h"
#include "shader_compiler/runtime_info.h"

namespace {

using FamilyPrograms::Family;

// Lavapipe's subgroups hold 8 invocations.
constexpr u32 kSubgroupSize = 8;

std::vector<u32> Translate(const Family& family) {
    FamilyPrograms::Translation translation{family};
    Shader::Backend::Bindings bindings;
    return Shader::Backend::SPIRV::EmitSPIRV(FamilyPrograms::ComputeProfile(kSubgroupSize), Shader::RuntimeInfo{},
                                             translation.program, bindings);
}

void SetCounters(benchmark::State& state, const Family& family) {
    state.counters["instructions"] = static_cast<double>(FamilyPrograms::InstructionCount(family));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FamilyPrograms::InstructionCount(family)));
}

void BM_Translate(benchmark::State& state, const Family& family) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Translate(family));
    }
    SetCounters(state, family);
    state.counters["words"] = static_cast<double>(Translate(family).size());
}

void BM_Validate(benchmark::State& state, const Family& family) {
    const std::vector<u32> words = Translate(family);
    spvtools::SpirvTools tools{SPV_ENV_VULKAN_1_1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tools.Validate(words));
    }
    SetCounters(state, family);
}

} // namespace

int main(int argc, char** argv) {
    // A running translator's heap stays warm. Without this, glibc hands the
    // pools and modules back to the kernel after every program and the next
    // one pays for faulting the same pages in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    std::vector<Family> programs = FamilyPrograms::Families();
    programs.push_back(FamilyPrograms::LargeProgram(500));
    for (const Family& family : programs) {
        benchmark::RegisterBenchmark(("Translate/" + std::string{family.name}).c_str(), BM_Translate, family)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("SpirvValidate/" + std::string{family.name}).c_str(), BM_Validate, family)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
