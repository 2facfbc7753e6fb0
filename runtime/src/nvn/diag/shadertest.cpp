// The offline shader test (RT_NVN_SHADERTEST=<folder>): translates every
// extracted stage of a folder (<name>.ctrl and <name>.code) through the
// layer's shader translation, builds the results with the Vulkan driver,
// logs what failed and why, and ends the run: status 1 when a stage whose
// control section was read did not translate.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "nvn/pipelines/compute_translate.h"
#include "nvn/services.h"
#include "nvn/diag/shadertest.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "shader_compiler/frontend/ir/program.h"
#include "shader_compiler/frontend/maxwell/control_flow.h"
#include "shader_compiler/frontend/maxwell/location.h"
#include "shader_compiler/object_pool.h"
#include "video_core/renderer_vulkan/vk_descriptor_layout_builder.h"
#include "video_core/vulkan_common/vulkan_device.h"

namespace rt::nvn {

namespace shadertest {

using Clock = std::chrono::steady_clock;

// Runs one pass over the folder's shaders on the calling thread, then reports and exits. Each name
// is read, parsed, translated and, for the stages the driver test covers, built or queued as a
// Job; the tallies gather in the members of Run. Go fixes the order: Setup, the shaders, the
// summary, the queued driver builds on worker threads, the timing lines, and last the pipeline
// links, which need the libraries built before. Failures are kept as text grouped by message, so
// one bad shader does not stop the rest.
constexpr unsigned long kDefaultLinks = 200;
// Used when RT_NVN_SHADERTEST_LINKS is not set; LibraryTest::Link lowers it further to the number
// of stage libraries it holds.
constexpr size_t kFailedLinesShown = 100;
constexpr size_t kPoolChunk = 8192;

// The position in the table is the stage number, so the table needs an entry for each number below
// kNvnStageCount; numbers from there up give "unknown".
const char* StageName(uint32_t stage) {
    static const char* const names[] = {"vertex", "fragment", "geometry", "tess control", "tess evaluation", "compute"};
    return stage < kNvnStageCount ? names[stage] : "unknown";
}

// Counts in nanoseconds and divides as a double, so fractions of a millisecond survive: 1,500,000
// ns gives 1.5.
double MsSince(Clock::time_point start) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
           1e6;
}

// A file that cannot be opened and an empty file both give an empty vector; callers that care have
// to check the size.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) return bytes;
    char piece[64 * 1024];
    // The last, short piece makes read() fail but still reports its size through gcount(). A 100
    // KiB file arrives as 64 KiB and then 36 KiB; the read after that extracts nothing, gcount()
    // is 0 and the loop ends.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + in.gcount());
    }
    return bytes;
}

// The stems of the folder's "<name>.ctrl" entries, byte-wise sorted; a
// missing or unreadable folder has none.
std::vector<std::string> ShaderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms keep the filesystem calls from throwing: an error while opening or
    // advancing ends the loop, and the names found so far are kept.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string last = it->path().filename().string();
        // The length test drops an entry named just ".ctrl", whose stem would be empty. "abc.ctrl"
        // has 8 characters and gives "abc".
        if (last.size() > 5 && last.ends_with(".ctrl")) names.push_back(last.substr(0, last.size() - 5));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Returns an empty string on success and the exception's text on failure. The Vulkan objects are
// scoped handles, so the pipeline is destroyed again on return; the build itself is the test.
std::string BuildComputePipeline(const TranslatedShader& shader) {
    try {
        const Vulkan::Device& device = *Vk().device;
        const auto& logical = device.GetLogical();
        const Vulkan::vk::ShaderModule module = logical.CreateShaderModule(
            {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, nullptr, 0, shader.spirv.size() * sizeof(uint32_t),
             shader.spirv.data()});
        Vulkan::DescriptorLayoutBuilder builder(device);
        builder.Add(shader.info, VK_SHADER_STAGE_COMPUTE_BIT);
        // Push descriptors need both the extension and a set small enough for the device's limit;
        // otherwise an ordinary set layout is made.
        const bool push = device.IsExtensionEnabled("VK_KHR_push_descriptor") &&
                          builder.NumDescriptors() <= device.Properties().push_descriptor.maxPushDescriptors;
        // A shader without descriptors gets no set layout. The pipeline layout below then has a
        // set count of 0 and a null pointer, while the push constant range is declared either way.
        const Vulkan::vk::DescriptorSetLayout set_layout =
            builder.Bindings().empty() ? Vulkan::vk::DescriptorSetLayout{} : builder.CreateDescriptorSetLayout(push);
        const VkDescriptorSetLayout set = set_layout ? *set_layout : VK_NULL_HANDLE;
        const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, Vulkan::DescriptorLayoutBuilder::COMPUTE_PUSH_CONSTANT_SIZE};
        const Vulkan::vk::PipelineLayout layout = logical.CreatePipelineLayout(
            {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO, nullptr, 0, set != VK_NULL_HANDLE ? 1u : 0u,
             set != VK_NULL_HANDLE ? &set : nullptr, 1, &range});
        const VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                    nullptr,
                                                    0,
                                                    VK_SHADER_STAGE_COMPUTE_BIT,
                                                    *module,
                                                    "main",
                                                    nullptr};
        const Vulkan::vk::Pipeline pipeline = logical.CreateComputePipeline(
            {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO, nullptr, 0, stage, *layout, VK_NULL_HANDLE, 0});
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Runs the compute front end alone and returns its program as text. The pools are declared before
// the graph and the program that draw on them, and the text is made while they are still alive.
std::string ComputeIrBeforeTexturePass(NvnEnvironment& env) {
    const Shader::HostTranslateInfo host = Shader::WithDefaults(ShaderHostInfo());
    Shader::ObjectPool<Shader::Maxwell::Flow::Block> flow_blocks(kPoolChunk);
    Shader::ObjectPool<Shader::IR::Inst> insts(kPoolChunk);
    Shader::ObjectPool<Shader::IR::Block> blocks(kPoolChunk);
    Shader::Maxwell::Flow::CFG cfg(env, flow_blocks, Shader::Maxwell::Location{env.StartAddress()}, false);
    return Shader::IR::DumpProgram(ComputeFrontEnd(insts, blocks, env, cfg, host));
}

// What one shader's translation asked of the state it would run with.
struct Asked {
    // Sets, so a bank or handle asked for many times during one translation counts once for that
    // shader.
    std::set<uint32_t> banks;
    std::set<uint32_t> handles;
};

// There is no running program to ask, so the hooks give fixed answers, 0 for a constant buffer
// word and Tex2D for a texture, and note the question. They hold the shared pointer by value,
// which keeps the record alive as long as a copy of a hook exists.
ShaderHooks HooksFor(const std::shared_ptr<Asked>& asked) {
    ShaderHooks hooks;
    hooks.cbuf = [asked](uint32_t bank, uint32_t) {
        asked->banks.insert(bank);
        return 0u;
    };
    hooks.texture_type = [asked](uint32_t handle) {
        asked->handles.insert(handle);
        return Shader::TextureType::Tex2D;
    };
    return hooks;
}

// A driver build put off for the workers. It owns a copy of the shader, because the translated one
// is local to OneShader.
struct Job {
    uint32_t stage;
    TranslatedShader shader;
};

struct Count {
    uint32_t parsed = 0;
    uint32_t translated = 0;
    // Sum over the translated shaders, which is why Summary divides by translated and not by
    // parsed.
    uint64_t words = 0;
};

class Run {
public:
    explicit Run(std::string folder_) : folder(std::move(folder_)) {}
    [[noreturn]] void Go();

private:
    void Setup();
    void OneShader(const std::string& name);
    bool Build(const std::string& name, uint32_t stage, const TranslatedShader& shader, double& driver_ms);
    void DumpIr(const std::string& name, const std::vector<uint8_t>& code, const ProgramStage& stage,
                const ShaderHooks& hooks);
    // Equal messages share one list, so the summary can print a cause once with the number of
    // shaders it hit.
    void Fail(const std::string& message, const std::string& name) { failures[message].push_back(name); }
    void Summary(uint32_t& parsed, uint32_t& translated);
    void RunWorkers();

    std::string folder;
    std::vector<std::string> names;
    std::optional<std::string> out;
    std::optional<std::string> ir;
    bool gpl = false;
    // 0 means the driver builds run inline, right after each translation; a higher number makes
    // Build queue them for RunWorkers.
    unsigned threads = 0;
    // Null unless gpl is set; the code that uses it tests gpl first or runs on threads, which
    // Setup sets only with gpl.
    std::unique_ptr<LibraryTest> library;
    std::map<uint32_t, Count> counts;
    std::map<std::string, std::vector<std::string>> failures;
    // Constant buffer bank to the number of translated shaders that read it during translation.
    std::map<uint32_t, uint32_t> banks;
    uint32_t with_textures = 0;
    uint64_t handles_asked = 0;
    uint32_t with_storage = 0;
    uint32_t computes_built = 0;
    std::vector<Job> jobs;
    std::map<uint32_t, std::vector<double>> translate_ms;
    std::map<uint32_t, std::vector<double>> driver_ms;
};

void Run::Setup() {
    names = ShaderNames(folder);
    if (names.empty()) Fatal("shadertest: no <hash>.ctrl files in %s", folder.c_str());
    out = env::Get("RT_NVN_SHADERTEST_OUT");
    ir = env::Get("RT_NVN_SHADERTEST_IR");
    Log("shadertest: %zu shaders from %s", names.size(), folder.c_str());
    gpl = env::Get("RT_NVN_SHADERTEST_GPL").has_value();
    if (gpl) library = std::make_unique<LibraryTest>();
    // The thread count is looked at in gpl mode alone. strtoul gives 0 for text that is not a
    // number, so "0" and "many" both end up as one worker.
    if (const auto count = env::Get("RT_NVN_SHADERTEST_THREADS"); gpl && count) {
        threads = static_cast<unsigned>(std::strtoul(count->c_str(), nullptr, 10));
        if (threads == 0) threads = 1;
    }
}

// The inline driver build of a translated stage; false (with the failure
// recorded) when the driver refused it.
bool Run::Build(const std::string& name, uint32_t stage, const TranslatedShader& shader, double& ms) {
    // With workers the build is only queued and `ms` keeps the caller's -1; RunWorkers records the
    // real time. Stages that are neither compute nor, in gpl mode, vertex or fragment have no
    // driver build and count as good here.
    if (threads > 0) {
        if (stage == kNvnComputeStage || (gpl && stage <= 1)) jobs.push_back({stage, shader});
        return true;
    }
    if (stage == kNvnComputeStage) {
        const auto start = Clock::now();
        const std::string error = BuildComputePipeline(shader);
        if (!error.empty()) {
            Fail("compute pipeline: " + error, name);
            return false;
        }
        ms = MsSince(start);
        ++computes_built;
    } else if (gpl && stage <= 1) {
        try {
            // Add takes its shader by value, so the caller's SPIR-V stays as translated for the
            // statistics and the .spv file.
            library->Add(stage, shader, ms);
        } catch (const std::exception& error) {
            Fail(std::string(StageName(stage)) + " library: " + error.what(), name);
            return false;
        }
    }
    return true;
}

void Run::DumpIr(const std::string& name, const std::vector<uint8_t>& code, const ProgramStage& stage,
                 const ShaderHooks& hooks) {
    // OneShader calls this from inside its own catch block, and nothing above it catches. An
    // exception leaving here would end the whole run, so a failed dump is just logged.
    try {
        // Translates again from the start with the same hooks, so the front end gets the same
        // fixed answers as in the attempt that failed.
        NvnEnvironment env(code, stage, hooks);
        const std::string text = ComputeIrBeforeTexturePass(env);
        std::filesystem::create_directories(*ir);
        std::FILE* file = std::fopen((*ir + "/" + name + ".ir.txt").c_str(), "w");
        if (file == nullptr) return;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    } catch (const std::exception& error) {
        Log("shadertest: %s: no IR: %s", name.c_str(), error.what());
    }
}

void Run::OneShader(const std::string& name) {
    const std::vector<uint8_t> control = ReadFile(folder + "/" + name + ".ctrl");
    std::vector<uint8_t> code = ReadFile(folder + "/" + name + ".code");
    // ParseControlBytes gets a bare pointer without a length, so the size has to be checked before
    // the call. A missing .ctrl file reads as empty and ends here too.
    if (control.size() < kControlSectionSize) return Fail("control section shorter than 0x800 bytes", name);
    std::string reason;
    const std::optional<ProgramStage> parsed = ParseControlBytes(control.data(), 0, reason);
    if (!parsed) return Fail("not parsed: " + reason, name);
    const uint32_t stage = parsed->stage;
    // References into a std::map stay valid when other stages are added.
    Count& count = counts[stage];
    // Counted before the translation, so an exception or a refused inline build leaves parsed
    // above translated; with 10 parsed and 9 translated Go exits with status 1.
    ++count.parsed;
    const auto asked = std::make_shared<Asked>();
    const ShaderHooks hooks = HooksFor(asked);
    try {
        NvnEnvironment env(code, *parsed, hooks);
        Shader::RuntimeInfo runtime_info{};
        // A stage library is translated before Link chooses its partner, so the outputs of the
        // stage before it are unknown; all of them are marked as present.
        if (gpl) runtime_info.upstream_outputs.mask.set();
        const auto start = Clock::now();
        const TranslatedShader shader = TranslateStage(env, runtime_info);
        const double translation_ms = MsSince(start);
        // Negative means no driver time: the stage has no build or it was queued. Such a value
        // appears in the log line but is kept out of driver_ms.
        double built_ms = -1.0;
        if (!Build(name, stage, shader, built_ms)) return;
        if (gpl) {
            translate_ms[stage].push_back(translation_ms);
            if (built_ms >= 0) driver_ms[stage].push_back(built_ms);
            Log("shadertest gpl: %s %s translation %.2f ms, driver %.2f ms, %zu SPIR-V words", name.c_str(),
                StageName(stage), translation_ms, built_ms, shader.spirv.size());
        }
        count.words += shader.spirv.size();
        ++count.translated;
        if (!shader.info.texture_descriptors.empty()) ++with_textures;
        if (shader.info.nvn_storage_used.any()) ++with_storage;
        handles_asked += asked->handles.size();
        // Reached only after a successful translation and build, so shaders that failed do not add
        // to the bank, texture and storage figures.
        for (const uint32_t bank : asked->banks) ++banks[bank];
        if (out) {
            // A file that cannot be opened is skipped; it does not turn the shader into a failure.
            if (std::FILE* file = std::fopen((*out + "/" + name + ".spv").c_str(), "wb")) {
                std::fwrite(shader.spirv.data(), sizeof(uint32_t), shader.spirv.size(), file);
                std::fclose(file);
            }
        }
    } catch (const std::exception& error) {
        Fail(std::string(StageName(stage)) + ": " + error.what(), name);
        // The code is read from disk again, so the dump does not depend on what the first
        // environment did with its bytes.
        if (ir && stage == kNvnComputeStage) DumpIr(name, ReadFile(folder + "/" + name + ".code"), *parsed, hooks);
    }
}

void Run::RunWorkers() {
    std::atomic<uint64_t> next{0};
    std::mutex mutex;
    uint32_t failed = 0;
    auto worker = [&] {
        for (;;) {
            // Hands each index out once. With 5 jobs and 2 threads, indices 0 to 4 are each built
            // by one thread, and 5 and 6 tell the threads to stop.
            const uint64_t index = next.fetch_add(1);
            if (index >= jobs.size()) return;
            // Needs no lock: the list does not change size while the workers run, and no other
            // thread has this index.
            Job& job = jobs[index];
            double ms = -1.0;
            bool ok = true;
            if (job.stage == kNvnComputeStage) {
                const auto start = Clock::now();
                ok = BuildComputePipeline(job.shader).empty();
                ms = MsSince(start);
            } else {
                // An exception that left a thread function would terminate the process, so a
                // refusal becomes a failed count.
                try {
                    library->Add(job.stage, std::move(job.shader), ms);
                } catch (const std::exception&) {
                    ok = false;
                }
            }
            // Taken after the build, so the driver calls can overlap and only the shared times and
            // the count are serialised.
            const std::lock_guard lock(mutex);
            if (ok) {
                driver_ms[job.stage].push_back(ms);
            } else {
                ++failed;
            }
        }
    };
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    // The workers use this function's locals by reference, so they must be joined before it
    // returns; after that `failed` can be read without the lock.
    for (std::thread& thread : pool) thread.join();
    Log("shadertest gpl: %zu driver builds on %u threads in %.1f s (wall), %u failed", jobs.size(), threads,
        MsSince(start) / 1000.0, failed);
}

void Run::Summary(uint32_t& parsed, uint32_t& translated) {
    for (const auto& [stage, count] : counts) {
        // The check for zero avoids a division by zero for a stage where nothing translated. The
        // average is a whole number: 10 words over 4 shaders gives 2.
        Log("shadertest: %-15s %4u of %4u translated, %llu SPIR-V words on average", StageName(stage),
            count.translated, count.parsed,
            static_cast<unsigned long long>(count.translated ? count.words / count.translated : 0));
        parsed += count.parsed;
        translated += count.translated;
    }
    for (const auto& [message, failed] : failures) {
        // front() is valid because Fail creates a list and puts a name in it in the same step.
        Log("shadertest: FAILED %zux: %s (e.g. %s)", failed.size(), message.c_str(), failed.front().c_str());
        for (size_t i = 0; i < failed.size() && i < kFailedLinesShown; ++i) {
            Log("shadertest: failed: %s", failed[i].c_str());
        }
    }
    std::string bank_list;
    // Builds text such as " c1:12 c3:4", bank 1 read by 12 shaders and bank 3 by 4; the leading
    // space separates it from the colon in the log line.
    for (const auto& [bank, shaders] : banks) bank_list += " c" + std::to_string(bank) + ":" + std::to_string(shaders);
    Log("shadertest: translated shaders reading constant buffers at translation time (bank:shaders):%s",
        bank_list.empty() ? " none" : bank_list.c_str());
    Log("shadertest: %u with textures (%llu texture handles asked), %u using NVN storage buffers", with_textures,
        static_cast<unsigned long long>(handles_asked), with_storage);
    Log("shadertest: %u compute pipelines built by the Vulkan driver", computes_built);
}

void Run::Go() {
    Setup();
    for (const std::string& name : names) OneShader(name);
    uint32_t parsed = 0, translated = 0;
    Summary(parsed, translated);
    // Has to come before the timing lines and the links: the workers fill driver_ms and hand the
    // library its stages.
    if (threads > 0) RunWorkers();
    if (gpl) {
        for (const auto& [stage, times] : translate_ms) {
            Log("shadertest gpl: %s translation %s", StageName(stage), Spread(times).c_str());
            // A stage without driver builds gets an empty list from operator[], which Spread
            // prints as "none".
            Log("shadertest gpl: %s driver (%s) %s", StageName(stage),
                stage == kNvnComputeStage ? "whole pipeline" : "library", Spread(driver_ms[stage]).c_str());
        }
        const auto links = env::Get("RT_NVN_SHADERTEST_LINKS");
        // A value that is not a number reads as 0 and links nothing.
        library->Link(links ? std::strtoul(links->c_str(), nullptr, 10) : kDefaultLinks);
    }
    Log("shadertest: %u of %u translated", translated, parsed);
    Exit(translated != parsed ? 1 : 0);
}

} // namespace shadertest

// Takes its own copy, so sorting leaves the caller's order alone.
std::string Spread(std::vector<double> times) {
    if (times.empty()) return "none";
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    double sum = 0;
    for (const double t : times) sum += t;
    char text[160];
    // The indices stay below n for any list that is not empty. With 20 times the median is element
    // 10, the upper of the two middle ones, and p95 is element 19, the largest. The total is
    // converted from milliseconds to seconds.
    std::snprintf(text, sizeof text, "%zu: mean %.2f ms, median %.2f, p95 %.2f, max %.2f, total %.1f s", n, sum / n,
                  times[n / 2], times[n * 95 / 100], times.back(), sum / 1000);
    return text;
}

void RunShaderTest(const std::string& folder) {
    shadertest::Run run(folder);
    // Go does not return; it ends the process through Exit, so callers must not expect to
    // continue.
    run.Go();
}

} // namespace rt::nvn
