// Reading the RomFS image: the header and the tables from memory, file data
// from the host files, zeros for the gaps and past the end. One lock makes
// reads one at a time, so a host file is opened exactly once.
#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "env.h"
#include "services/fs/romfs.h"
#include "services/fs/switches.h"
#include "rt.h"
#include "ui/ui.h"

namespace rt::fs {
namespace {

// Read traces show the first 100 lines; the failures that follow stop the
// run with their own line.
constexpr uint32_t kTraceLines = 100;

bool IsMovie(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".bk2") == 0;
}

} // namespace

uint64_t RomFs::ReadHead(uint64_t offset, uint8_t* out, uint64_t size) const {
    const uint64_t piece = std::min(size, kRomFsHeadSize - offset);
    std::memcpy(out, head_.data() + offset, piece);
    return piece;
}

uint64_t RomFs::ReadFile(HostFile& file, uint64_t offset, uint8_t* out, uint64_t size,
                         std::vector<std::string>& events) {
    const uint64_t within = offset - file.offset;
    const uint64_t piece = std::min(size, file.size - within);
    if (trace_reads_ && trace_lines_ < kTraceLines) {
        ++trace_lines_;
        Log("romfs read %s +0x%llx size 0x%llx", file.name.c_str(), static_cast<unsigned long long>(within),
            static_cast<unsigned long long>(piece));
    }
    if (within == 0 && IsMovie(file.name)) {
        Log("movie: %s (t=%.1f s)", file.name.c_str(), Uptime().second);
    }
    if (!file.file.IsOpen()) {
        events.push_back(file.name);
        if (!file.file.Open(file.host_path, platform::File::kRead)) {
            Fatal("romfs: cannot open %s", file.host_path.c_str());
        }
    }
    if (file.file.ReadAt(out, piece, static_cast<int64_t>(within)) != static_cast<int64_t>(piece)) {
        Fatal("romfs: read of %s failed", file.host_path.c_str());
    }
    return piece;
}

uint64_t RomFs::ReadData(uint64_t offset, uint8_t* out, uint64_t size, std::vector<std::string>& events) {
    // The first file starting after offset; the one before it may hold it.
    const auto next = std::upper_bound(files_.begin(), files_.end(), offset,
                                       [](uint64_t at, const HostFile& file) { return at < file.offset; });
    if (next != files_.begin()) {
        HostFile& file = *(next - 1);
        if (offset < file.offset + file.size) {
            return ReadFile(file, offset, out, size, events);
        }
    }
    const uint64_t gap_end = next != files_.end() ? next->offset : meta_offset_;
    const uint64_t piece = std::min(size, gap_end - offset);
    std::memset(out, 0, piece);
    return piece;
}

void RomFs::Read(uint64_t offset, void* destination, uint64_t size, std::vector<std::string>& events) {
    std::lock_guard guard(lock_);
    auto* out = static_cast<uint8_t*>(destination);
    while (size > 0) {
        uint64_t piece = 0;
        if (offset < kRomFsHeadSize) {
            piece = ReadHead(offset, out, size);
        } else if (offset < meta_offset_) {
            piece = ReadData(offset, out, size, events);
        } else if (offset < image_size_) {
            piece = std::min(size, image_size_ - offset);
            std::memcpy(out, meta_.data() + (offset - meta_offset_), piece);
        } else {
            std::memset(out, 0, size);
            return;
        }
        out += piece;
        offset += piece;
        size -= piece;
    }
}

RomFs& TheRomFs() {
    static RomFs* image = [] {
        const std::string base = env::Text("RT_ROMFS");
        struct stat info {};
        if (base.empty() || stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            Fatal("the game opened its RomFS: set RT_ROMFS to the extracted RomFS directory");
        }
        std::vector<std::string> layers{base};
        for (const std::string& layer : mods::RomfsLayers()) {
            layers.push_back(layer);
        }
        // Kept for the whole run: host files stay open until the process ends.
        return new RomFs(layers, TheSwitches().trace_romfs);
    }();
    return *image;
}

} // namespace rt::fs
