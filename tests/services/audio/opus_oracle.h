// Outside oracles for Opus decoding: files made by sox and opusenc, cut
// into packets by the Ogg test tool, and opusdec's decoding of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opus_oracle {

struct OpusFile {
    uint32_t channels = 0;
    uint32_t pre_skip = 0;
    uint32_t streams = 0;
    uint32_t coupled = 0;
    std::vector<uint8_t> mapping;
    // Each packet behind the game's 8-byte header.
    std::vector<std::vector<uint8_t>> packets;
    // opusdec --rate 48000 --no-dither, interleaved.
    std::vector<int16_t> reference;
};

bool ToolsPresent();
std::string TempDir();
// sox -n -r 48000 -c channels -b 16 name.wav synth 2 <synth>, opusenc,
// opusdec and the packet cutter, all in dir.
OpusFile MakeFile(const std::string& dir, const std::string& name, uint32_t channels, const std::string& synth);
// RMS of reference channel c minus decoded channel order[c], in dBFS, over
// the frames both have.
double DifferenceDbfs(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference, uint32_t channels,
                      const std::vector<uint32_t>& order);

// A stereo packet of libopus' encoder (440 Hz left, 1000 Hz right) and the
// same behind the game's 8-byte header.
std::vector<uint8_t> EncodeStereo(int frames, int first_sample);
std::vector<uint8_t> Frame(const std::vector<uint8_t>& packet);

} // namespace opus_oracle
