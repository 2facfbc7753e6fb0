// RomFS reads against plain pread: the same files on tmpfs read in 1 MiB
// pieces, once through the RomFS image (one thread, then four sharing the
// image) and once with a pread loop over the host files (one thread, then
// four in parallel). ROMFS_BENCH_MIB sets the data size (default 1024),
// ROMFS_BENCH_DIR the folder (default /dev/shm).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "services/fs/romfs.h"

namespace {

namespace stdfs = std::filesystem;
constexpr uint64_t kPiece = 1 << 20;
constexpr uint64_t kFileSize = 16 << 20;

struct Data {
    std::string folder;
    std::vector<std::string> paths;
    std::unique_ptr<rt::fs::RomFs> image;
    Data();
    ~Data() { stdfs::remove_all(folder); }
};

Data::Data() {
    const char* size_setting = std::getenv("ROMFS_BENCH_MIB");
    const char* dir_setting = std::getenv("ROMFS_BENCH_DIR");
    const uint64_t total = (size_setting ? std::strtoull(size_setting, nullptr, 10) : 1024) << 20;
    folder = std::string(dir_setting ? dir_setting : "/dev/shm") + "/romfs-bench-" + std::to_string(getpid());
    stdfs::create_directories(folder + "/data");
    std::vector<char> block(kFileSize);
    for (size_t k = 0; k < block.size(); ++k) {
        block[k] = static_cast<char>(k * 131 + 7);
    }
    for (uint64_t k = 0; k * kFileSize < total; ++k) {
        paths.push_back(folder + "/data/part" + std::to_string(1000 + k) + ".pak");
        std::ofstream(paths.back(), std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    image = std::make_unique<rt::fs::RomFs>(std::vector<std::string>{folder});
}

Data& TheData() {
    static Data data;
    return data;
}

// The files of one thread's share: thread t of n takes every n-th file.
template <typename ReadFile>
void ReadShare(benchmark::State& state, ReadFile read_file) {
    Data& data = TheData();
    std::vector<uint8_t> buffer(kPiece);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (size_t k = static_cast<size_t>(state.thread_index()); k < data.paths.size();
             k += static_cast<size_t>(state.threads())) {
            bytes += read_file(k, buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void RomFsRead(benchmark::State& state) {
    TheData();
    ReadShare(state, [](size_t k, uint8_t* buffer) {
        Data& data = TheData();
        const auto& file = data.image->Files()[k];
        std::vector<std::string> events;
        for (uint64_t at = 0; at < file.size; at += kPiece) {
            data.image->Read(file.offset + at, buffer, kPiece, events);
        }
        return file.size;
    });
}
BENCHMARK(RomFsRead)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void PreadLoop(benchmark::State& state) {
    Data& data = TheData();
    std::vector<int> descriptors;
    for (const std::string& path : data.paths) {
        descriptors.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    ReadShare(state, [&](size_t k, uint8_t* buffer) {
        uint64_t done = 0;
        while (pread(descriptors[k], buffer, kPiece, static_cast<off_t>(done)) > 0) {
            done += kPiece;
        }
        return kFileSize;
    });
    for (int descriptor : descriptors) {
        close(descriptor);
    }
}
BENCHMARK(PreadLoop)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
