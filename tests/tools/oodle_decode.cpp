// Test tool: decodes one raw Oodle-format stream file with the runtime's
// decompressor and writes the output.
//
//   oodle-decode <stream> <out> <decoded size>
//
// A failed decode prints "error: " and the stream's file name, exits 1 and
// leaves no output file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seed/oodle.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <stream> <out> <decoded size>\n", argv[0]);
        return 2;
    }
    const std::string stream_path = argv[1], out_path = argv[2];
    char* end = nullptr;
    const unsigned long long size = std::strtoull(argv[3], &end, 0);
    if (!*argv[3] || *end || size > 0x7FFFFFFF) return Fail(std::string(argv[3]) + ": not a decoded size");
    std::ifstream in(stream_path, std::ios::binary);
    if (!in) return Fail(stream_path + ": cannot be read");
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t stream_size = stream.size();
    stream.resize(stream_size + 64, 0); // the decoder's input slack
    std::vector<uint8_t> out(size + 64);
    if (!rt::seed::OodleDecompress(stream.data(), stream_size, out.data(), size)) {
        return Fail(stream_path + ": not a valid stream of " + std::to_string(size) + " bytes");
    }
    std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(size));
    file.close();
    if (!file) {
        std::remove(out_path.c_str());
        return Fail(out_path + ": cannot be written");
    }
    return 0;
}
