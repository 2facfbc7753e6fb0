// A generic environment over real GPU and device memory managers (fake
// device memory: GPU addresses from kGpuBase map one to one onto the device
// range) with its recorded state opened to the tests.
#pragma once

#include <cstring>
#include <vector>

#include "gpu_memory_fixture.h"
#include "video_core/shader_environment.h"

namespace EnvironmentFixture {

// A test writes program words through Fixture, gets a TestEnvironment from Make, and then sizes
// and reads the program through the generic code. The state queries compute their answers from
// their arguments, so a test can predict them. Most pass through the environment's own caches,
// which keep the first value and hold it for serialization.
constexpr u64 kGpuBase = 0x10000000;
// The size search stops at this word and leaves it out of the program size.
constexpr u64 kSelfBranch = 0xE2400FFFFF07000FULL;
// This word ends a program too, but counts towards its size, and is ignored when
// has_proprietary_driver is set.
constexpr u64 kExit = 0xE30000000007000FULL;

// The state queries answer from tables the test fills; each answer is
// recorded like the live forms record theirs.
class TestEnvironment final : public VideoCommon::GenericEnvironment {
public:
    using GenericEnvironment::GenericEnvironment;
    using GenericEnvironment::bound_cbuf_slot;
    using GenericEnvironment::code_buffer;
    using GenericEnvironment::has_proprietary_driver;
    using GenericEnvironment::initial_offset;
    using GenericEnvironment::local_memory_bytes;
    using GenericEnvironment::shared_memory_bytes;
    using GenericEnvironment::viewport_transform;
    using GenericEnvironment::window_end;
    using GenericEnvironment::window_start;
    using GenericEnvironment::workgroup_dims;

    // Sets the stage and its code offset together; assigning the stage alone would keep the old
    // offset.
    void SetStage(Shader::Stage new_stage) {
        stage = new_stage;
        initial_offset = new_stage == Shader::Stage::Compute ? 0 : 80;
    }
    // Each word depends on its index, so swapped or shifted words show up. Seed 1 gives 1, 2, 3 in
    // sph and 0xFFFFFFFE, 0xFFFFFFFD in the mask.
    void SetHeader(u32 seed) {
        for (u32 i = 0; i < sph.size(); ++i) {
            sph[i] = seed + i;
        }
        for (u32 i = 0; i < gp_passthrough_mask.size(); ++i) {
            gp_passthrough_mask[i] = ~(seed + i);
        }
    }

    u32 ReadCbufValue(u32 index, u32 offset) override {
        // Index 1 with offset 4 gives 1004.
        return cbuf_value_cache.Insert(VideoCommon::CbufKey(index, offset), index * 1000 + offset);
    }
    Shader::TextureType ReadTextureType(u32 handle) override {
        // The remainder keeps the cast within 0 to 8: handle 10 gives 1.
        return texture_type_cache.Insert(handle, static_cast<Shader::TextureType>(handle % 9));
    }
    Shader::TexturePixelFormat ReadTexturePixelFormat(u32 handle) override {
        return pixel_format_cache.Insert(handle, static_cast<Shader::TexturePixelFormat>(handle % 112));
    }
    bool IsTexturePixelFormatInteger(u32) override {
        return false;
    }
    u32 ReadViewportTransformState() override {
        return viewport_transform;
    }
    std::optional<Shader::ReplaceConstant> GetReplaceConstBuffer(u32 bank, u32 offset) override {
        return cbuf_replacement_cache.Insert(VideoCommon::CbufKey(bank, offset),
                                             static_cast<Shader::ReplaceConstant>(offset % 4));
    }
};

struct Fixture {
    Fixture() {
        world.gmmu->Map(kGpuBase, GpuMemoryFixture::kDeviceBase, GpuMemoryFixture::kDeviceSize);
    }

    // Addresses are offsets from kGpuBase, as in Make, so a program written at 0x2000 is opened
    // with Make(0x2000).
    void WriteWords(u32 address, const std::vector<u64>& words) {
        world.gmmu->WriteBlock(kGpuBase + address, words.data(), words.size() * sizeof(u64));
    }
    void WriteWord(u32 address, u64 word) {
        WriteWords(address, {word});
    }

    TestEnvironment Make(u32 start_address) {
        return TestEnvironment{*world.gmmu, kGpuBase, start_address};
    }

    GpuMemoryFixture::World world;
};

} // namespace EnvironmentFixture
