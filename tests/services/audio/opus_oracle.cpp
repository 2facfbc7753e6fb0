/*
 * Makes reference data for the Opus tests in two ways. MakeFile runs the command-line tools, which
 * synthesise, encode and decode a file, then reads back the stream layout, the framed packets and
 * opusdec's samples; DifferenceDbfs measures how far another decoding is from those samples.
 * EncodeStereo and Frame build single packets in memory with libopus, with the same 8-byte header
 * that the packet cutter's output has. Failures are not thrown but show as empty or zero results,
 * which callers have to check.
 */
#include "opus_oracle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <opus.h>

namespace opus_oracle {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns what the command wrote to standard output. Its exit status is dropped, so a failed tool
// shows as missing keys in the text.
std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The number after "key": in the tool's one-line JSON.
uint32_t JsonNumber(const std::string& json, const std::string& key) {
    // The 4 added to the key's length covers two quotes, the colon and the space. A missing key
    // gives 0, the same as a real 0.
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(json.c_str() + at + key.size() + 4, nullptr, 10));
}

std::vector<uint8_t> JsonMapping(const std::string& json) {
    std::vector<uint8_t> mapping;
    size_t at = json.find("\"mapping\": [");
    if (at == std::string::npos) return mapping;
    // 12 is the length of the searched text, so the cursor starts at the first number. "[0, 4, 1]"
    // gives 0, 4, 1.
    const char* cursor = json.c_str() + at + 12;
    while (*cursor != ']' && *cursor != '\0') {
        char* next = nullptr;
        mapping.push_back(static_cast<uint8_t>(std::strtoul(cursor, &next, 10)));
        cursor = next;
        while (*cursor == ',' || *cursor == ' ') ++cursor;
    }
    return mapping;
}

std::vector<std::vector<uint8_t>> Packets(const std::vector<uint8_t>& framed) {
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at + 8 <= framed.size();) {
        // Big-endian size of the packet without its header. Bytes 0, 0, 1, 4 mean 260, so the next
        // header lies 268 bytes further on.
        const size_t size = (size_t{framed[at]} << 24) | (size_t{framed[at + 1]} << 16) |
                            (size_t{framed[at + 2]} << 8) | framed[at + 3];
        // A packet cut off at the end is dropped, not returned short.
        if (at + 8 + size > framed.size()) break;
        packets.emplace_back(framed.begin() + static_cast<long>(at), framed.begin() + static_cast<long>(at + 8 + size));
        at += 8 + size;
    }
    return packets;
}

// The samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
    // Starts behind the 12 bytes of "RIFF", size and "WAVE", then walks from chunk to chunk.
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            // The size field may claim more than the file holds, so it is limited to the bytes
            // present.
            const size_t bytes = std::min<size_t>(size, wav.size() - at - 8);
            std::vector<int16_t> samples(bytes / 2);
            std::memcpy(samples.data(), wav.data() + at + 8, samples.size() * 2);
            return samples;
        }
        // RIFF pads chunks to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace

bool ToolsPresent() {
    return std::filesystem::exists(SOX) && std::filesystem::exists(OPUSENC) && std::filesystem::exists(OPUSDEC);
}

std::string TempDir() {
    // mkdtemp writes the final name over the X's in place, so pattern itself is the path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "hwopus-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string{};
}

OpusFile MakeFile(const std::string& dir, const std::string& name, uint32_t channels, const std::string& synth) {
    const std::string base = dir + "/" + name;
    const std::string bitrate = channels > 2 ? "256" : "96";
    // The steps are joined by &&, so one failure makes the whole command non-zero and no later
    // step works on missing input.
    const std::string make = std::string(SOX) + " -n -r 48000 -c " + std::to_string(channels) + " -b 16 " + base +
                             ".wav synth 2 " + synth + (channels > 2 ? " vol 0.3" : "") + " && " + OPUSENC +
                             " --quiet --bitrate " + bitrate + " " + base + ".wav " + base + ".opus && " + OPUSDEC +
                             " --quiet --rate 48000 --no-dither " + base + ".opus " + base + "_ref.wav 2>/dev/null";
    OpusFile file;
    if (std::system(make.c_str()) != 0) return file;
    const std::string json = Run(std::string("python3 ") + OGG_OPUS_PACKETS + " " + base + ".opus " + base + ".bin");
    file.channels = JsonNumber(json, "channels");
    file.pre_skip = JsonNumber(json, "pre_skip");
    file.streams = JsonNumber(json, "streams");
    file.coupled = JsonNumber(json, "coupled");
    file.mapping = JsonMapping(json);
    file.packets = Packets(ReadFile(base + ".bin"));
    file.reference = WavSamples(ReadFile(base + "_ref.wav"));
    return file;
}

double DifferenceDbfs(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference, uint32_t channels,
                      const std::vector<uint32_t>& order) {
    // Frames past the shorter of the two are ignored, such as padding at the end of the last
    // packet.
    const size_t frames = std::min(decoded.size(), reference.size()) / channels;
    // 0.0 means full scale, so an empty decoding can't pass for a close match.
    if (frames == 0) return 0.0;
    double sum = 0;
    for (size_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            // order needs an entry below channels for each reference channel.
            const double d = static_cast<double>(reference[f * channels + c]) - decoded[f * channels + order[c]];
            sum += d * d;
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(frames * channels)) / 32768.0;
    // Identical samples would give log10(0), minus infinity; -200 stands for them.
    return rms == 0 ? -200.0 : 20 * std::log10(rms);
}

std::vector<uint8_t> EncodeStereo(int frames, int first_sample) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // first_sample moves the start in time: 960 begins at 0.02 s, in phase with the end of a
        // packet of 960 frames from 0.
        const double t = (first_sample + i) / 48000.0;
        pcm[2 * static_cast<size_t>(i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
        pcm[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * t));
    }
    std::vector<uint8_t> packet(4000);
    const int size = opus_encode(encoder, pcm.data(), frames, packet.data(), static_cast<int>(packet.size()));
    opus_encoder_destroy(encoder);
    // opus_encode returns a negative code on error, which becomes an empty packet here.
    packet.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return packet;
}

// Writes the size big-endian, as Packets reads it, then four zero bytes: 260 gives 0, 0, 1, 4, 0,
// 0, 0, 0.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& packet) {
    const auto size = static_cast<uint32_t>(packet.size());
    std::vector<uint8_t> framed{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0, 0, 0, 0};
    framed.insert(framed.end(), packet.begin(), packet.end());
    return framed;
}

} // namespace opus_oracle
