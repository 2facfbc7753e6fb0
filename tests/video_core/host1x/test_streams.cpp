/*
 * Makes short test streams with the ffmpeg program and cuts them into the units a decoder is fed,
 * along with the MD5 sums of ffmpeg's own decode. Get builds a stream on first use and keeps it
 * for the rest of the run: the encoder writes a file to the temporary folder, which is read back,
 * split by container type and decoded once more for the sums. FrameMd5 hashes a decoded frame in
 * the same form, so the two can be compared as text. Failed commands throw, except where the
 * caller turns that check off.
 */
#include "test_streams.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "video_core/host1x/ffmpeg.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

namespace TestStreams {
namespace {

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Collects NAL units until a slice (type 1 or 5) closes the unit, so parameter sets travel with
// the slice after them: types 7, 8, 5, 1 become {7, 8, 5} and {1}. This relies on one slice per
// picture. Anything after the last slice is dropped.
std::vector<std::vector<u8>> AccessUnits(const std::vector<u8>& bytes) {
    std::vector<std::vector<u8>> units;
    std::vector<u8> unit;
    for (const auto& nal : SplitNalUnits(bytes)) {
        unit.insert(unit.end(), nal.begin(), nal.end());
        const int type = NalUnitType(nal);
        if (type == 1 || type == 5) {
            units.push_back(std::move(unit));
            // A moved-from vector has no guaranteed content, so it is emptied before reuse.
            unit.clear();
        }
    }
    return units;
}

u32 Le32(const std::vector<u8>& bytes, std::size_t at) {
    // The top byte is cast first because shifting a value of 0x80 or more by 24 would not fit in
    // an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<u32>(bytes[at + 3]) << 24;
}

std::vector<std::vector<u8>> IvfFrames(const std::vector<u8>& bytes) {
    std::vector<std::vector<u8>> frames;
    // Skips the 32-byte IVF file header. Each frame then has a 12-byte header whose first four
    // bytes hold the size of the data after it.
    std::size_t at = 32;
    while (at + 12 <= bytes.size()) {
        const u32 size = Le32(bytes, at);
        at += 12;
        if (at + size > bytes.size()) {
            throw std::runtime_error("truncated IVF frame");
        }
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
        at += size;
    }
    return frames;
}

std::vector<std::string> FrameMd5s(const std::string& path) {
    std::vector<std::string> md5s;
    std::istringstream lines(Run("ffmpeg -nostdin -loglevel error -i " + path + " -f framemd5 -"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The sum is the last comma-separated field of a framemd5 line, padded with spaces on the
        // left.
        const auto comma = line.rfind(',');
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        md5s.push_back(md5);
    }
    return md5s;
}

Stream Make(Kind kind) {
    static const char* const kSource = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10 "
                                       "-frames:v 10 ";
    Stream stream;
    switch (kind) {
    case Kind::H264:
        stream.path = TempFolder() + "/stream.264";
        // Without B-frames, pictures are decoded in display order, so units and sums line up. The
        // Annex B form supplies the start codes SplitNalUnits looks for.
        Run(std::string(kSource) + "-c:v libx264 -bf 0 -bsf:v h264_mp4toannexb -f h264 " + stream.path);
        break;
    case Kind::VP8:
        stream.path = TempFolder() + "/vp8.ivf";
        Run(std::string(kSource) + "-c:v libvpx " + stream.path);
        break;
    case Kind::VP9:
        stream.path = TempFolder() + "/vp9.ivf";
        Run(std::string(kSource) + "-c:v libvpx-vp9 " + stream.path);
        break;
    case Kind::VP9FrameParallel:
        stream.path = TempFolder() + "/vp9-parallel.ivf";
        // No alternate reference frames and no look-ahead, so the encoder adds no hidden frames.
        Run(std::string(kSource) +
            "-c:v libvpx-vp9 -pix_fmt yuv420p -frame-parallel 1 -auto-alt-ref 0 -lag-in-frames 0 " + stream.path);
        break;
    }
    stream.bytes = ReadFile(stream.path);
    stream.units = kind == Kind::H264 ? AccessUnits(stream.bytes) : IvfFrames(stream.bytes);
    stream.frame_md5s = FrameMd5s(stream.path);
    return stream;
}

} // namespace

std::string TempFolder() {
    // Removed when the test program ends.
    struct Folder {
        Folder() {
            // mkdtemp replaces the X's in place, so the path must already hold the template. Its
            // member initializer runs before this body.
            if (mkdtemp(path.data()) == nullptr) {
                throw std::runtime_error("mkdtemp failed");
            }
        }
        ~Folder() { std::filesystem::remove_all(path); }
        std::string path = "/tmp/host1x-streams-XXXXXX";
    };
    static const Folder folder;
    return folder.path;
}

const Stream& Get(Kind kind) {
    // Each made on first use.
    static std::array<std::optional<Stream>, 4> streams;
    static std::mutex mutex;
    // Held while the stream is made, so two threads cannot build the same one. The returned
    // reference stays valid because a filled slot is never replaced.
    std::scoped_lock lock{mutex};
    auto& stream = streams[static_cast<std::size_t>(kind)];
    if (!stream) {
        // If this throws, the slot stays empty and the next call tries again.
        stream = Make(kind);
    }
    return *stream;
}

std::string Run(const std::string& command, bool with_stderr, bool check) {
    const std::string full = with_stderr ? command + " 2>&1" : command;
    FILE* const pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        output.append(buffer.data(), n);
    }
    // pclose stands first in the condition so that the process is waited for even when its exit
    // status is ignored.
    if (pclose(pipe) != 0 && check) {
        throw std::runtime_error("failed: " + command);
    }
    return output;
}

void WriteFile(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ffmpeg logs the traced headers to stderr, so that is captured too, and the exit status is not
// checked.
std::map<std::string, long> TraceHeaders(const std::string& path) {
    const std::string text =
        Run("ffmpeg -nostdin -loglevel info -i " + path + " -c copy -bsf:v trace_headers -f null -", true, false);
    // Takes the field name and the decimal value: a line ending in "8 nal_unit_type 00111 = 7"
    // gives nal_unit_type and 7.
    const std::regex field(R"(\[trace_headers @ [^\]]+\]\s+\d+\s+(\S+)\s+[01]+\s+=\s+(-?\d+))");
    std::map<std::string, long> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, field)) {
            // Keeps the first value of a field that occurs repeatedly.
            values.try_emplace(match[1].str(), std::stol(match[2].str()));
        }
    }
    return values;
}

// Each piece keeps its start code and runs to the next one or to the end. The bytes 00 00 00 01 67
// 00 00 01 65 give starts 0 and 5, hence pieces of five and four bytes. Bytes before the first
// start code are left out, and input without one gives an empty list.
std::vector<std::vector<u8>> SplitNalUnits(const std::vector<u8>& bytes) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            // A four-byte start code keeps its leading zero.
            starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
            // Together with the loop's own step this moves past the whole start code.
            i += 2;
        }
    }
    std::vector<std::vector<u8>> nals;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : bytes.size();
        nals.emplace_back(bytes.begin() + static_cast<long>(starts[n]), bytes.begin() + static_cast<long>(end));
    }
    return nals;
}

// Skips the zeros to reach the 1 of the start code; the low five bits of the next byte are the
// type, so 0x67 gives 7. The input must begin with a start code and have a byte after it.
int NalUnitType(const std::vector<u8>& nal) {
    std::size_t at = 0;
    while (nal[at] == 0) ++at;
    return nal[at + 1] & 0x1F;
}

std::string FrameMd5(const FFmpeg::Frame& frame) {
    const AVFrame* const f = frame.GetFrame();
    const auto format = static_cast<AVPixelFormat>(f->format);
    // An alignment of 1 packs the rows without padding, so the hash covers picture data only and
    // does not depend on the decoder's line size.
    const int size = av_image_get_buffer_size(format, f->width, f->height, 1);
    std::vector<u8> packed(static_cast<std::size_t>(size));
    av_image_copy_to_buffer(packed.data(), size, f->data, f->linesize, format, f->width, f->height, 1);
    std::array<u8, 16> digest{};
    av_md5_sum(digest.data(), packed.data(), size);
    std::string hex;
    for (const u8 byte : digest) {
        static const char* const kDigits = "0123456789abcdef";
        // High half first, in lowercase, to match the text ffmpeg prints: 0xA7 becomes "a7".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

} // namespace TestStreams
