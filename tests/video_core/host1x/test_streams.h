// Test streams made by Debian's ffmpeg command line (10 frames of the
// lavfi test source at 320x240), split into the units a decoder is sent,
// with ffmpeg's own per-frame MD5s and header traces as the oracle.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/common_types.h"

namespace FFmpeg {
class Frame;
}

namespace TestStreams {

// VP9FrameParallel: libvpx-vp9 in 4:2:0 without backward adaptation or
// hidden frames, so every frame's probabilities follow from the headers.
enum class Kind { H264, VP8, VP9, VP9FrameParallel };

struct Stream {
    std::string path;
    std::vector<u8> bytes;
    // Access units (H.264, start codes kept) or IVF frames.
    std::vector<std::vector<u8>> units;
    // `ffmpeg -i <stream> -f framemd5 -`, one MD5 per picture.
    std::vector<std::string> frame_md5s;
};

// Made once per test program in a temporary folder.
const Stream& Get(Kind kind);
std::string TempFolder();

// Runs a shell command; its standard output (and error when asked). A
// failed command throws unless `check` is false.
std::string Run(const std::string& command, bool with_stderr = false, bool check = true);
void WriteFile(const std::string& path, const std::vector<u8>& bytes);

// The first value of every field `ffmpeg -bsf:v trace_headers` prints for
// a raw H.264 file (which needs a slice after its parameter sets; fields
// read before a slice that does not fit them still count).
std::map<std::string, long> TraceHeaders(const std::string& path);

// The NAL units of an Annex B byte stream, start codes kept.
std::vector<std::vector<u8>> SplitNalUnits(const std::vector<u8>& bytes);
int NalUnitType(const std::vector<u8>& nal);

// MD5 of a picture's planes packed as the rawvideo muxer does.
std::string FrameMd5(const FFmpeg::Frame& frame);

} // namespace TestStreams
