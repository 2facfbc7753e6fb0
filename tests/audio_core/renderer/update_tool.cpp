// Runs one renderer update over a file: the update protocol oracle's C++
// side. Usage: update_tool revision voices effects mixes sinks mix_buffers
// input output_size output. One memory pool is set up at CPU 0x10000,
// 0x10000 bytes, DSP 0x80010000. Prints the result code.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "update_fixture.h"

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s revision voices effects mixes sinks mix_buffers input output_size output\n",
                     argv[0]);
        return 2;
    }
    const auto arg = [&](int i) { return static_cast<u32>(std::strtoul(argv[i], nullptr, 0)); };
    UpdateFixture::Counts counts;
    counts.voices = arg(2);
    counts.pools = 1;
    counts.effects = arg(3);
    counts.mixes = static_cast<s32>(arg(4));
    counts.sinks = arg(5);
    counts.mix_buffers = arg(6);
    UpdateFixture::Renderer renderer(counts, arg(1));
    renderer.pools[0].SetCpuAddress(VoiceFixture::PoolCpu, VoiceFixture::PoolSize);
    renderer.pools[0].SetDspAddress(VoiceFixture::PoolDsp);
    renderer.elapsed = 1234;

    std::ifstream in(argv[7], std::ios::binary);
    const std::vector<u8> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<u8> output(arg(8));
    const u32 result = renderer.Update(input, output);
    std::ofstream(argv[9], std::ios::binary).write(reinterpret_cast<const char*>(output.data()),
                                                   static_cast<std::streamsize>(output.size()));
    std::printf("%#x\n", result);
    return 0;
}
