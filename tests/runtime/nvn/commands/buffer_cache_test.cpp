// The buffer cache: block allocation with eviction against a brute-force
// model, the cache's size switch, and reads served from it on lavapipe
// (copied once per submission, changed pages copied again, refusals for
// writes in flight and for a full cache, alignment shifts, and a random
// run under the check), and page copies (staleness, their GPU check, and a
// random run with the cache under both checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../bench.h"
#include "../child_checks.h"
#include "../gpu.h"
#include "memory/write_track.h"
#include "nvn/commands/buffer_cache.h"
#include "nvn/commands/draw_profile.h"
#include "nvn/commands/gpu_view.h"
#include "nvn/commands/read_reuse.h"
#include "../recording.h"
#include "rt.h"

namespace buffer_cache_test {

using nvn_test::InChild;
using rt::nvn::BufferCache;
using rt::nvn::kCacheBlock;

// A cache of `blocks` blocks without a Vulkan buffer (allocation only).
BufferCache BlocksOnly(uint64_t blocks) {
    BufferCache cache;
    cache.block_count = blocks;
    cache.block_use.assign(blocks, 0);
    return cache;
}

// Enters an entry at `key` over blocks [first, first + blocks).
void Place(BufferCache& cache, uint64_t key, int64_t first, uint32_t blocks, uint64_t last_use) {
    auto entry = std::make_unique<BufferCache::Entry>();
    entry->first_block = static_cast<uint32_t>(first);
    entry->blocks = blocks;
    entry->last_use = last_use;
    cache.entries[key] = std::move(entry);
}

std::vector<uint64_t> LastUses(const BufferCache& cache) {
    std::vector<uint64_t> uses;
    for (const auto& [key, entry] : cache.entries) uses.push_back(entry->last_use);
    std::sort(uses.begin(), uses.end());
    return uses;
}

TEST(BufferCacheAllocation, EvictsTheOldestRetiredEntriesFirst) {
    struct Case {
        uint32_t blocks_of_3; // blocks of the entry last used by submission 3
        std::vector<uint64_t> left;
    };
    // Entries used by 3, 5 and 9 fill the cache; 5 has retired; one block asked.
    const Case cases[] = {{1, {9}}, {2, {5, 9}}};
    for (const Case& c : cases) {
        BufferCache cache = BlocksOnly(c.blocks_of_3 + 2);
        Place(cache, 0x3000, cache.Allocate(c.blocks_of_3, 0), c.blocks_of_3, 3);
        Place(cache, 0x5000, cache.Allocate(1, 0), 1, 5);
        Place(cache, 0x9000, cache.Allocate(1, 0), 1, 9);
        EXPECT_EQ(cache.Allocate(1, 5), 0) << c.blocks_of_3;
        EXPECT_EQ(LastUses(cache), c.left) << c.blocks_of_3;
    }
}

TEST(BufferCacheAllocation, RefusesWithoutEvictingWhenEverythingIsInFlightOrFreedApart) {
    // Every entry used after the newest retired submission: nothing goes.
    BufferCache busy = BlocksOnly(2);
    Place(busy, 1, busy.Allocate(1, 0), 1, 7);
    Place(busy, 2, busy.Allocate(1, 0), 1, 8);
    EXPECT_EQ(busy.Allocate(1, 6), -1);
    EXPECT_EQ(busy.entries.size(), 2u);
    // The retired entries free blocks 0 and 2, not two consecutive ones:
    // one rescan, then -1.
    BufferCache apart = BlocksOnly(4);
    for (uint64_t i = 0; i < 4; ++i) Place(apart, i, apart.Allocate(1, 0), 1, i % 2 == 0 ? 1 : 9);
    EXPECT_EQ(apart.Allocate(2, 2), -1);
    EXPECT_EQ(LastUses(apart), (std::vector<uint64_t>{9, 9}));
    EXPECT_EQ(apart.block_use, (std::vector<uint8_t>{0, 1, 0, 1}));
    // A request longer than the cache.
    EXPECT_EQ(BlocksOnly(4).Allocate(5, 0), -1);
}

// The rule written out plainly: first fit by trying every start; eviction
// by repeatedly taking the oldest retired entry.
struct Model {
    struct Item {
        uint64_t key;
        uint32_t first, blocks;
        uint64_t last_use;
    };
    std::vector<uint8_t> use;
    std::vector<Item> items;

    int64_t Fit(uint32_t n) {
        for (uint64_t start = 0; start + n <= use.size(); ++start) {
            bool free = true;
            for (uint64_t b = start; b < start + n; ++b) free = free && use[b] == 0;
            if (!free) continue;
            for (uint64_t b = start; b < start + n; ++b) use[b] = 1;
            return static_cast<int64_t>(start);
        }
        return -1;
    }

    int64_t Allocate(uint32_t n, uint64_t before) {
        if (const int64_t at = Fit(n); at >= 0) return at;
        size_t candidates = 0;
        for (const Item& item : items) candidates += item.last_use <= before;
        if (candidates == 0) return -1;
        uint64_t freed = 0;
        for (size_t gone = 0; gone < candidates && (freed < 2ull * n || gone < candidates / 2); ++gone) {
            // The oldest retired entry; among equals the lowest key.
            auto oldest = items.end();
            for (auto it = items.begin(); it != items.end(); ++it) {
                if (it->last_use > before) continue;
                if (oldest == items.end() || it->last_use < oldest->last_use ||
                    (it->last_use == oldest->last_use && it->key < oldest->key)) {
                    oldest = it;
                }
            }
            for (uint32_t b = 0; b < oldest->blocks; ++b) use[oldest->first + b] = 0;
            freed += oldest->blocks;
            items.erase(oldest);
        }
        return Fit(n);
    }
};

TEST(BufferCacheAllocation, ARandomRunAgreesWithTheModel) {
    std::mt19937_64 rng(223);
    BufferCache cache = BlocksOnly(64);
    Model model{std::vector<uint8_t>(64, 0), {}};
    uint64_t submission = 1, next_key = 1;
    int disagreements = 0;
    for (int call = 0; call < 100000 && disagreements < 5; ++call) {
        submission += rng() % 3 == 0;
        const uint64_t before = submission - 1 - std::min<uint64_t>(submission - 1, rng() % 4);
        const uint32_t n = 1 + static_cast<uint32_t>(rng() % (rng() % 8 == 0 ? 24 : 4));
        const int64_t got = cache.Allocate(n, before);
        const int64_t want = model.Allocate(n, before);
        if (got != want || cache.block_use != model.use) {
            ++disagreements;
            ADD_FAILURE() << "call " << call << ": " << got << " against " << want;
        }
        if (got < 0) continue;
        const uint64_t key = next_key++;
        Place(cache, key, got, n, submission);
        model.items.push_back({key, static_cast<uint32_t>(got), n, submission});
    }
    EXPECT_EQ(cache.entries.size(), model.items.size());
}

TEST(BufferCacheAllocation, EvictionsAreCountedForTheDrawProfile) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        BufferCache cache = BlocksOnly(2);
        Place(cache, 1, cache.Allocate(1, 0), 1, 1);
        Place(cache, 2, cache.Allocate(1, 0), 1, 2);
        NVN_CHILD_CHECK(cache.Allocate(2, 2) == 0);
        NVN_CHILD_CHECK(rt::nvn::g_profile.cache_evicted.load() == 2);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

TEST(BufferCacheSize, TheSwitchIsANumberInAnyBaseOfAtLeastSixteen) {
    struct Case {
        const char* value;
        uint64_t mb;
    };
    const Case cases[] = {{nullptr, 512}, {"8", 16}, {"0x40", 64}, {"040", 32}, {"100MB", 100}, {"", 16}, {"x", 16}};
    for (const Case& c : cases) EXPECT_EQ(rt::nvn::BufferCacheMb(c.value), c.mb) << (c.value ? c.value : "unset");
}

class BufferCacheReads : public nvn_test::LayerOnLavapipe {};

rt::nvn::WriteBack ByteWrite(uint64_t address, uint8_t kind, uint8_t flags) {
    rt::nvn::WriteBack write;
    write.kind = kind;
    write.address = address;
    write.size = 1;
    write.data = {1};
    write.flags = flags;
    return write;
}

// A translation reading through a queue's cache, one submission at a time.
struct CachedTranslation {
    nvn_test::Recording recording;
    std::vector<rt::nvn::WriteBack> writes;
    std::vector<rt::nvn::CacheCopy> copies;

    CachedTranslation() {
        rt::nvn::Translator& t = recording.translator;
        t.buffer_cache = rt::nvn::MakeBufferCache();
        t.write_backs = &writes;
        t.cache_copies = &copies;
        t.submission = 1;
    }
    // The next submission, with every earlier one retired.
    void Next() {
        copies.clear();
        writes.clear();
        recording.translator.retired = recording.translator.submission++;
    }
    bool Read(uint64_t address, uint64_t size, uint64_t alignment, rt::nvn::UploadRing::Slice& slice) {
        return rt::nvn::CachedRead(recording.translator, address, size, alignment, 0, slice);
    }
    uint64_t CopiedBytes() const {
        uint64_t bytes = 0;
        for (const auto& copy : copies) bytes += copy.region.size;
        return bytes;
    }
};

void StartTracking() {
    rt::writetrack::Init();
    rt::nvn::t_phase = rt::nvn::kPhaseVertex;
}

TEST_F(BufferCacheReads, CopiedOncePerSubmissionAndChangedPagesAgain) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        setenv("RT_NVN_BUFFER_CACHE_MB", "8", 1);
        nvn_test::ValidatedCore();
        StartTracking();
        CachedTranslation c;
        const rt::nvn::DrawProfile& count = rt::nvn::g_profile;
        NVN_CHILD_CHECK(c.recording.translator.buffer_cache->block_count == 64);
        const uint64_t a = nvn_test::MakePool(0x10000).storage;
        rt::nvn::UploadRing::Slice first, again;
        NVN_CHILD_CHECK(c.Read(a, 0x3000, 16, first) && c.Read(a, 0x3000, 16, again));
        NVN_CHILD_CHECK(first.buffer == again.buffer && first.offset == again.offset && first.pointer == nullptr);
        NVN_CHILD_CHECK(c.copies.size() == 1 && c.CopiedBytes() == 0x3000);
        NVN_CHILD_CHECK(count.cache_pages_copied.load() == 3 && count.cache_pages_reused.load() == 3);
        // Nothing written: the next submission copies nothing.
        c.Next();
        NVN_CHILD_CHECK(c.Read(a, 0x3000, 16, again) && c.copies.empty());
        // A guest write to the middle page: that page alone again.
        c.Next();
        nvn_test::PutBytes(a + 0x1010, {9});
        NVN_CHILD_CHECK(c.Read(a, 0x3000, 16, again) && again.offset == first.offset);
        NVN_CHILD_CHECK(c.copies.size() == 1 && c.CopiedBytes() == 0x1000);
        NVN_CHILD_CHECK(c.copies.size() == 1 && c.copies[0].region.dstOffset == first.offset + 0x1000);
        NVN_CHILD_CHECK(count.cache_served.load() == 4 && count.cache_pages_copied.load() == 4 && count.cache_made.load() == 1);
        // Written in flight (an earlier submission's shader, or this
        // submission's own update): not served, the pages still valid.
        c.Next();
        std::vector<rt::nvn::WriteBack> earlier{ByteWrite(a + 0x2100, rt::nvn::WriteBack::kBytes,
                                                          rt::nvn::kWriteFromStorageBuffer)};
        c.recording.translator.earlier.push_back({&earlier, nullptr, false});
        NVN_CHILD_CHECK(!c.Read(a + 0x2000, 0x200, 16, again));
        NVN_CHILD_CHECK(c.Read(a, 0x2000, 16, again));
        c.writes.push_back(ByteWrite(a + 0x10, rt::nvn::WriteBack::kData, 0));
        NVN_CHILD_CHECK(!c.Read(a, 0x20, 16, again) && count.cache_pending.load() == 2);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_NE(run.Text().find("nvn: buffer cache: 16 MB of device memory (RT_NVN_BUFFER_CACHE_MB; "
                              "RT_NVN_BUFFER_CACHE=0: off)"),
              std::string::npos)
        << run.Text();
}

// The phases whose reads the cache serves (cbufs, storage, texel, vertex,
// index), as a text of the served names in that order, read once each.
std::string ServedPhases(CachedTranslation& c, uint64_t address) {
    static const std::pair<uint32_t, const char*> kPhases[] = {
        {rt::nvn::kPhaseCbufs, "cbufs"},   {rt::nvn::kPhaseStorage, "storage"}, {rt::nvn::kPhaseTexel, "texel"},
        {rt::nvn::kPhaseVertex, "vertex"}, {rt::nvn::kPhaseIndex, "index"},     {rt::nvn::kPhaseTargets, "targets"}};
    std::string served;
    for (const auto& [phase, name] : kPhases) {
        const rt::nvn::PhaseScope scope(phase);
        rt::nvn::UploadRing::Slice slice;
        if (c.Read(address, 0x100, 16, slice)) served += std::string(served.empty() ? "" : ",") + name;
    }
    return served;
}

// RT_NVN_BUFFER_CACHE_KINDS: only the phases it names are served (a phase
// the cache never serves stays unserved); unset or empty, all of them.
TEST_F(BufferCacheReads, OnlyTheKindsNamedAreServed) {
    struct Case {
        const char* kinds; // null: unset
        const char* served;
    };
    const Case cases[] = {{nullptr, "cbufs,storage,texel,vertex,index"},
                          {"", "cbufs,storage,texel,vertex,index"},
                          {"index,vertex", "vertex,index"},
                          {"texel targets", "texel"},
                          {"none", ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kinds ? k.kinds : "unset");
        const auto run = InChild([k] {
            if (k.kinds != nullptr) setenv("RT_NVN_BUFFER_CACHE_KINDS", k.kinds, 1);
            setenv("RT_NVN_BUFFER_CACHE_MB", "16", 1);
            nvn_test::ValidatedCore();
            StartTracking();
            CachedTranslation c;
            std::fprintf(stderr, "served: %s\n", ServedPhases(c, nvn_test::MakePool(0x1000).storage).c_str());
            std::fprintf(stderr, "child done\n");
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_TRUE(run.Has(std::string("served: ") + k.served)) << run.Text();
        const bool named = k.kinds != nullptr && k.kinds[0] != '\0';
        EXPECT_EQ(run.Has(std::string("[rt] nvn: buffer cache serves only: ") + (named ? k.kinds : "") +
                          " (RT_NVN_BUFFER_CACHE_KINDS)"),
                  named)
            << run.Text();
    }
}

// RT_NVN_BUFFER_CACHE_BISECT: in each six seconds of uptime one kind alone
// is served (vertex, index, texel, cbufs, storage, then all kinds), the
// period logged when it is first met.
TEST_F(BufferCacheReads, TheBisectServesTheKindOfThePeriod) {
    const auto run = InChild([] {
        setenv("RT_NVN_BUFFER_CACHE_BISECT", "1", 1);
        setenv("RT_NVN_BUFFER_CACHE_MB", "16", 1);
        nvn_test::ValidatedCore();
        StartTracking();
        CachedTranslation c;
        const uint64_t address = nvn_test::MakePool(0x1000).storage;
        // Read until all the reads fell into one period.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto before = static_cast<int64_t>(rt::Uptime().second / 6.0);
            const std::string served = ServedPhases(c, address);
            if (static_cast<int64_t>(rt::Uptime().second / 6.0) != before) continue;
            std::fprintf(stderr, "served: %s\n", served.c_str());
            break;
        }
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    std::string served, now;
    for (const std::string& line : run.lines) {
        if (line.starts_with("served: ")) served = line.substr(8);
        const size_t at = line.find(" s: now ");
        if (line.starts_with("[rt] nvn: buffer cache bisect: t=") && at != std::string::npos) now = line.substr(at + 8);
    }
    ASSERT_FALSE(now.empty()) << run.Text();
    EXPECT_EQ(served, now == "all kinds" ? "cbufs,storage,texel,vertex,index" : now) << run.Text();
}

TEST_F(BufferCacheReads, WithoutWriteTrackingEverySubmissionCopiesAgain) {
    const auto run = InChild([] {
        setenv("RT_WRITE_TRACK", "0", 1);
        setenv("RT_NVN_BUFFER_CACHE_MB", "0x40", 1);
        nvn_test::ValidatedCore();
        StartTracking();
        CachedTranslation c;
        NVN_CHILD_CHECK(c.recording.translator.buffer_cache->block_count == 256);
        const uint64_t a = nvn_test::MakePool(0x10000).storage;
        rt::nvn::UploadRing::Slice slice;
        for (int submission = 0; submission < 3; ++submission) {
            NVN_CHILD_CHECK(c.Read(a, 0x3000, 16, slice) && c.Read(a + 0x1000, 0x100, 16, slice));
            NVN_CHILD_CHECK(c.CopiedBytes() == 0x3000);
            c.Next();
        }
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_NE(run.Text().find("nvn: buffer cache: 64 MB of device memory"), std::string::npos) << run.Text();
}

TEST_F(BufferCacheReads, AlignmentShiftsTheEntryAndAFullCacheRefuses) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        setenv("RT_NVN_BUFFER_CACHE_MB", "16", 1);
        nvn_test::ValidatedCore();
        StartTracking();
        CachedTranslation c;
        const uint64_t storage = nvn_test::MakePool(3 * kCacheBlock).storage;
        const uint64_t block = (storage + kCacheBlock - 1) / kCacheBlock * kCacheBlock;
        rt::nvn::UploadRing::Slice slice;
        NVN_CHILD_CHECK(c.Read(block + 0x1040, 0x100, 256, slice) && slice.offset % 256 == 0);
        const BufferCache& cache = *c.recording.translator.buffer_cache;
        NVN_CHILD_CHECK(cache.entries.size() == 1 && cache.entries.begin()->second->offset % kCacheBlock == 0xc0);
        NVN_CHILD_CHECK(slice.offset == cache.entries.begin()->second->offset + 0x1040);
        // A read with no alignment need shares the entry.
        rt::nvn::UploadRing::Slice other;
        NVN_CHILD_CHECK(c.Read(block + 0x20, 0x10, 1, other) && other.offset + 0x1020 == slice.offset);
        // Another shift at the same start while the entry is in use: refused;
        // once its submission retired, the entry is made again.
        NVN_CHILD_CHECK(!c.Read(block + 0x1000, 0x10, 4096, other) && rt::nvn::g_profile.cache_no_room.load() == 1);
        c.Next();
        NVN_CHILD_CHECK(c.Read(block + 0x1000, 0x10, 4096, other) && other.offset % 4096 == 0);
        NVN_CHILD_CHECK(cache.entries.size() == 1 && cache.entries.begin()->second->offset % kCacheBlock == 0);
        NVN_CHILD_CHECK(std::count(cache.block_use.begin(), cache.block_use.end(), 1) == 1);
        // Phases the cache does not serve.
        rt::nvn::t_phase = rt::nvn::kPhaseTextures;
        NVN_CHILD_CHECK(!c.Read(block + 0x20, 0x10, 1, other));
        rt::nvn::t_phase = rt::nvn::kPhaseVertex;
        // Every other block held by the submission in flight: no room, and
        // the entry stays.
        BufferCache& full = *c.recording.translator.buffer_cache;
        c.Next();
        std::fill(full.block_use.begin(), full.block_use.end(), uint8_t{1});
        full.entries.begin()->second->last_use = c.recording.translator.submission;
        c.recording.translator.retired = c.recording.translator.submission - 1;
        NVN_CHILD_CHECK(!c.Read(block + kCacheBlock + 0x10, 0x10, 16, other));
        NVN_CHILD_CHECK(full.entries.size() == 1 && rt::nvn::g_profile.cache_no_room.load() == 2);
        NVN_CHILD_CHECK(rt::nvn::g_profile.cache_evicted.load() == 0);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
}

TEST_F(BufferCacheReads, OffSwitchMakesNoCache) {
    const auto run = InChild([] {
        setenv("RT_NVN_BUFFER_CACHE", "0", 1);
        nvn_test::ValidatedCore();
        NVN_CHILD_CHECK(rt::nvn::MakeBufferCache() == nullptr);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.Text().find("nvn: buffer cache:"), std::string::npos) << run.Text();
}

// Random guest writes between submissions and reads within them, with the
// check on: every served read equals guest memory and nothing is missed.
TEST_F(BufferCacheReads, ARandomRunUnderTheCheckMissesNothing) {
    const auto run = InChild([] {
        setenv("RT_NVN_BUFFER_CACHE_CHECK", "1", 1);
        setenv("RT_NVN_BUFFER_CACHE_MB", "16", 1);
        setenv("RT_PROFILE_DRAWS", "1", 1);
        nvn_test::ValidatedCore();
        StartTracking();
        CachedTranslation c;
        constexpr uint64_t kSpan = 0xC0000;
        const uint64_t base = nvn_test::MakePool(kSpan).storage;
        std::mt19937_64 rng(111);
        uint64_t served = 0;
        for (int submission = 0; submission < 200; ++submission) {
            for (int w = 0; w < static_cast<int>(rng() % 4); ++w) {
                std::vector<uint8_t> bytes(1 + rng() % 32);
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
                nvn_test::PutBytes(base + rng() % (kSpan - bytes.size()), bytes);
            }
            for (int r = 0; r < 8; ++r) {
                // Each address keeps to one alignment, as a game's buffers do.
                const uint64_t alignment = uint64_t{1} << (4 * (rng() % 3));
                const uint64_t size = 1 + rng() % 0x3000;
                const uint64_t address = (base + rng() % (kSpan - size)) / alignment * alignment;
                rt::nvn::UploadRing::Slice slice;
                served += c.Read(address, size, alignment, slice);
            }
            c.Next();
        }
        const rt::nvn::DrawProfile& g = rt::nvn::g_profile;
        std::fprintf(stderr, "served %llu of 1600 (%llu no room, %llu too early, %llu pending)\n",
                     static_cast<unsigned long long>(served), static_cast<unsigned long long>(g.cache_no_room.load()),
                     static_cast<unsigned long long>(g.cache_too_early.load()),
                     static_cast<unsigned long long>(g.cache_pending.load()));
        NVN_CHILD_CHECK(served > 1500);
        NVN_CHILD_CHECK(rt::nvn::g_profile.check_compared.load() == served);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.Text().find("MISSED"), std::string::npos) << run.Text();
    EXPECT_EQ(run.Text().find("differs"), std::string::npos) << run.Text();
}

class PageCopies : public nvn_test::LayerOnLavapipe {};

// The GPU checks of a submission that has run: a page copy against a copy
// of its own, a read served from the cache against the bytes it was
// copied from. Each difference is printed; the count is returned.
size_t DifferingChecks(const std::vector<rt::nvn::CacheVerify>& checks) {
    size_t differing = 0;
    for (const rt::nvn::CacheVerify& check : checks) {
        const uint8_t* against = check.own_copy != nullptr ? check.own_copy : check.expected.data();
        if (std::memcmp(check.checked, against, check.expected.size()) == 0) continue;
        ++differing;
        std::fprintf(stderr, "GPU check: the %s of 0x%llx+0x%zx differs (%s)\n",
                     check.own_copy != nullptr ? "page copy" : "served read",
                     static_cast<unsigned long long>(check.address), check.expected.size(), check.description.c_str());
    }
    return differing;
}

// Runs a submission as the queue does: the cache copies in a command
// buffer of their own first, then the translation's commands.
void RunWithCacheCopies(nvn_test::Recording& recording, const std::vector<rt::nvn::CacheCopy>& copies,
                        const BufferCache& cache) {
    nvn_test::Recording copier;
    const Vulkan::vk::CommandBuffer& cmd = copier.translator.cmd;
    rt::nvn::FullBarrier(cmd);
    for (const rt::nvn::CacheCopy& copy : copies) {
        rt::nvn::Vk().device->GetDispatchLoader().vkCmdCopyBuffer(*cmd, copy.source, rt::nvn::CacheBuffer(cache), 1,
                                                                  &copy.region);
    }
    rt::nvn::FullBarrier(cmd);
    copier.Submit();
    recording.Submit();
}

// A random workload over the buffer cache and page copies with both checks
// on: guest writes between submissions; within them, writes of the
// submission (data, fills and GPU-written bytes, which send reads to page
// copies) and snapshots of random ranges. Every host-visible snapshot holds
// what the model of guest memory with the writes laid over holds, every
// GPU check agrees, and neither check logs a miss or a difference.
TEST_F(PageCopies, ARandomRunWithTheCacheUnderBothChecksDiffersNowhere) {
    const auto run = InChild([] {
        setenv("RT_NVN_BUFFER_CACHE_CHECK", "1", 1);
        setenv("RT_NVN_PAGE_COPY_CHECK", "1", 1);
        setenv("RT_NVN_BUFFER_CACHE_MB", "16", 1);
        setenv("RT_PROFILE_DRAWS", "1", 1);
        nvn_test::ValidatedCore();
        StartTracking();
        const std::shared_ptr<BufferCache> cache = rt::nvn::MakeBufferCache();
        constexpr uint64_t kSpan = 0xC0000;
        const uint64_t base = nvn_test::MakePool(kSpan).storage;
        std::mt19937_64 rng(173);
        std::vector<uint8_t> guest(kSpan);
        for (uint8_t& b : guest) b = static_cast<uint8_t>(rng());
        nvn_test::PutBytes(base, guest);
        auto random_bytes = [&](size_t size) {
            std::vector<uint8_t> bytes(size);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
            return bytes;
        };
        size_t wrong = 0, differing = 0, page_checks = 0, cache_checks = 0;
        for (uint64_t submission = 1; submission <= 60; ++submission) {
            for (int w = 0; w < static_cast<int>(rng() % 4); ++w) {
                const std::vector<uint8_t> bytes = random_bytes(1 + rng() % 64);
                const uint64_t at = rng() % (kSpan - bytes.size());
                std::memcpy(guest.data() + at, bytes.data(), bytes.size());
                nvn_test::PutBytes(base + at, bytes);
            }
            nvn_test::Recording recording;
            std::vector<rt::nvn::WriteBack> writes;
            std::vector<rt::nvn::CacheCopy> copies;
            std::vector<rt::nvn::CacheVerify> checks;
            rt::nvn::Translator& t = recording.translator;
            t.buffer_cache = cache;
            t.write_backs = &writes;
            t.cache_copies = &copies;
            t.cache_verifications = &checks;
            t.submission = submission;
            t.retired = submission - 1;
            std::vector<uint8_t> seen = guest; // with this submission's writes laid over
            std::vector<std::pair<uint64_t, uint64_t>> gpu_written;
            // Half the writes and reads of a submission meet in a 64 KiB window.
            constexpr uint64_t kHot = 0x10000;
            const uint64_t hot = rng() % (kSpan - kHot);
            for (int step = 0; step < 40; ++step) {
                const uint64_t size = 4 * (1 + rng() % 0x800);
                const uint64_t room = std::max<uint64_t>(size, 64);
                const uint64_t offset = (rng() % 2 == 0 ? hot + rng() % (kHot - room) : rng() % (kSpan - room)) &
                                        ~uint64_t{3};
                rt::nvn::WriteBack write;
                write.address = base + offset;
                write.size = size;
                switch (rng() % 8) {
                case 0: // an update of the submission
                    write.size = 1 + rng() % 64;
                    write.data = random_bytes(write.size);
                    std::memcpy(seen.data() + offset, write.data.data(), write.size);
                    writes.push_back(write);
                    break;
                case 1: { // a ClearBuffer
                    write.kind = rt::nvn::WriteBack::kFill;
                    write.size = std::min<uint64_t>(size, 0x400);
                    write.value = static_cast<uint32_t>(rng());
                    for (uint64_t i = 0; i < write.size; ++i) seen[offset + i] = write.value >> (8 * (i % 4)) & 0xFF;
                    writes.push_back(write);
                    break;
                }
                case 2: { // bytes a shader of the submission writes
                    write.size = std::min<uint64_t>(size, 0x200);
                    write.data = random_bytes(write.size);
                    const rt::nvn::UploadRing::Slice bytes = recording.upload.Allocate(write.size, 16, 0);
                    std::memcpy(bytes.pointer, write.data.data(), write.size);
                    std::memcpy(seen.data() + offset, write.data.data(), write.size);
                    write.kind = rt::nvn::WriteBack::kBytes;
                    write.source = reinterpret_cast<uint64_t>(bytes.pointer);
                    write.buffer = bytes.buffer;
                    write.offset = bytes.offset;
                    write.flags = rt::nvn::kWriteFromStorageBuffer;
                    writes.push_back(write);
                    gpu_written.emplace_back(offset, offset + write.size);
                    break;
                }
                default: { // a draw's read
                    t.write_mark = writes.size();
                    const uint64_t alignment = uint64_t{1} << (4 * (offset % 3));
                    const uint64_t address = (base + offset) / alignment * alignment;
                    const rt::nvn::UploadRing::Slice slice = rt::nvn::Snapshot(t, address, size, alignment, 0, 0);
                    t.write_mark = ~uint64_t{0};
                    const uint64_t from = address - base;
                    const bool gpu_part = std::any_of(gpu_written.begin(), gpu_written.end(), [&](const auto& range) {
                        return range.first < from + size && from < range.second;
                    });
                    if (slice.pointer != nullptr && !gpu_part) {
                        wrong += std::memcmp(slice.pointer, seen.data() + from, size) != 0;
                    }
                    break;
                }
                }
            }
            RunWithCacheCopies(recording, copies, *cache);
            differing += DifferingChecks(checks);
            for (const rt::nvn::CacheVerify& check : checks) ++(check.own_copy != nullptr ? page_checks : cache_checks);
            // Retired: the submission's writes reach guest memory.
            for (const rt::nvn::WriteBack& write : writes) {
                const uint64_t at = write.address - base;
                nvn_test::PutBytes(write.address,
                                   std::vector<uint8_t>(seen.begin() + static_cast<std::ptrdiff_t>(at),
                                                        seen.begin() + static_cast<std::ptrdiff_t>(at + write.size)));
            }
            guest = seen;
        }
        const rt::nvn::DrawProfile& g = rt::nvn::g_profile;
        std::fprintf(stderr, "%zu page-copy and %zu cache checks; %llu served, %llu pending; %llu filling reads\n",
                     page_checks, cache_checks, static_cast<unsigned long long>(g.cache_served.load()),
                     static_cast<unsigned long long>(g.cache_pending.load()),
                     static_cast<unsigned long long>(g.filling_reads.load()));
        NVN_CHILD_CHECK(wrong == 0 && differing == 0);
        NVN_CHILD_CHECK(page_checks >= 10 && cache_checks >= 10 && g.check_compared.load() > 100);
        NVN_CHILD_CHECK(g.stale_blocks.load() > 0);
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
    EXPECT_EQ(run.Text().find("MISSED"), std::string::npos) << run.Text();
    EXPECT_EQ(run.Text().find("differs"), std::string::npos) << run.Text();
}

// A span made before a ClearBuffer over one of its pages is passed over
// for reads of that page and still serves the others; a fill meeting a
// counter report not yet retired fails the page copy.
TEST_F(PageCopies, ASpanWrittenAfterItsFillServesOnlyItsOtherPages) {
    const auto run = InChild([] {
        setenv("RT_PROFILE_DRAWS", "1", 1);
        nvn_test::ValidatedCore();
        nvn_test::Recording recording;
        std::vector<rt::nvn::WriteBack> writes;
        rt::nvn::Translator& t = recording.translator;
        t.write_backs = &writes;
        const uint64_t a = nvn_test::MakePool(0x10000).storage;
        nvn_test::PutBytes(a + 0x1000, {1, 2, 3, 4});
        nvn_test::PutBytes(a + 0x2000, {5, 6, 7, 8});
        t.write_mark = writes.size();
        rt::nvn::UploadRing::Slice whole, cleared, other, again;
        NVN_CHILD_CHECK(rt::nvn::PageCopy(t, a, 0x3000, 16, 0, whole) && whole.pointer != nullptr);
        NVN_CHILD_CHECK(whole.pointer[0x1000] == 1 && whole.pointer[0x2000] == 5);
        // Read again: the same span, nothing filled.
        NVN_CHILD_CHECK(rt::nvn::PageCopy(t, a + 0x10, 0x20, 16, 0, again) && again.pointer == whole.pointer + 0x10);
        rt::nvn::WriteBack clear;
        clear.kind = rt::nvn::WriteBack::kFill;
        clear.address = a + 0x1000;
        clear.size = 16;
        clear.value = 0xAABBCCDD;
        writes.push_back(clear);
        t.write_mark = writes.size();
        NVN_CHILD_CHECK(rt::nvn::PageCopy(t, a + 0x1000, 0x100, 16, 0, cleared));
        NVN_CHILD_CHECK(cleared.pointer != whole.pointer + 0x1000 && cleared.pointer[0] == 0xDD &&
                        cleared.pointer[3] == 0xAA && cleared.pointer[16] == 0);
        NVN_CHILD_CHECK(rt::nvn::PageCopy(t, a + 0x2000, 0x100, 16, 0, other) && other.pointer == whole.pointer + 0x2000);
        const rt::nvn::DrawProfile& g = rt::nvn::g_profile;
        NVN_CHILD_CHECK(g.blocks_reserved.load() == 2 && g.stale_blocks.load() == 1 &&
                        g.stale_by_kind[rt::nvn::WriteBack::kFill].load() == 1);
        NVN_CHILD_CHECK(g.filling_reads.load() == 2 && g.filled_reads.load() == 2);
        // A counter report not retired yet over an unfilled page.
        rt::nvn::WriteBack report;
        report.kind = rt::nvn::WriteBack::kReport;
        report.address = a + 0x5000;
        report.size = 16;
        writes.push_back(report);
        t.write_mark = writes.size();
        NVN_CHILD_CHECK(!rt::nvn::PageCopy(t, a + 0x5000, 16, 16, 0, other) && g.fallback_reads.load() == 1);
        // Alignment 256 at 0x1040 into a 256 KiB block: the span is shifted
        // so that the read lands on a multiple of 256.
        const uint64_t storage = nvn_test::MakePool(2 * rt::nvn::kCacheBlock).storage;
        const uint64_t block = (storage + rt::nvn::kCacheBlock - 1) / rt::nvn::kCacheBlock * rt::nvn::kCacheBlock;
        NVN_CHILD_CHECK(rt::nvn::PageCopy(t, block + 0x1040, 0x40, 256, 0, other) && other.offset % 256 == 0);
        NVN_CHILD_CHECK(g.shifted_blocks[rt::nvn::t_phase].load() == 1);
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// RT_NVN_SNAPSHOT_CHECK over reads that page copies serve: each is compared
// with the range read afresh (only a span whose bytes went wrong differs),
// and the draw log notes each as reused ("="), beside the page's own fill.
TEST_F(PageCopies, SnapshotsFromPageCopiesAreCheckedAndNotedAsReused) {
    const auto run = InChild([] {
        setenv("RT_NVN_SNAPSHOT_CHECK", "1", 1);
        setenv("RT_NVN_BUFFER_CACHE", "0", 1);
        nvn_test::ValidatedCore();
        nvn_test::Recording recording;
        std::vector<rt::nvn::WriteBack> writes;
        rt::nvn::Translator& t = recording.translator;
        t.write_backs = &writes;
        const uint64_t a = nvn_test::MakePool(0x10000).storage;
        nvn_test::PutBytes(a, {1, 2, 3, 4});
        t.write_mark = writes.size();
        rt::nvn::ReadNotes& notes = rt::nvn::ThreadReadNotes();
        notes.collecting = true;
        const rt::nvn::UploadRing::Slice first = rt::nvn::Snapshot(t, a, 0x100, 16, 0, 0);
        NVN_CHILD_CHECK(first.pointer != nullptr && first.pointer[3] == 4);
        first.pointer[0x203] ^= 0x5A; // the span's copy goes wrong beyond the first read
        const rt::nvn::UploadRing::Slice second = rt::nvn::Snapshot(t, a + 0x200, 0x10, 16, 0, 0);
        NVN_CHILD_CHECK(second.pointer == first.pointer + 0x200);
        notes.collecting = false;
        std::fprintf(stderr, "reads:%s\nat %llx\n", notes.text.c_str(), static_cast<unsigned long long>(a));
        recording.Submit();
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    uint64_t a = 0;
    std::string reads;
    for (const std::string& line : run.lines) {
        if (line.starts_with("at ")) a = std::stoull(line.substr(3), nullptr, 16);
        if (line.starts_with("reads:")) reads = line.substr(6);
    }
    ASSERT_NE(a, 0u) << run.Text();
    char first[64], second[64], differs[160];
    std::snprintf(first, sizeof first, " =0x%llx+0x100#", static_cast<unsigned long long>(a));
    std::snprintf(second, sizeof second, " =0x%llx+0x10#", static_cast<unsigned long long>(a + 0x200));
    std::snprintf(differs, sizeof differs,
                  "[rt] nvn: page copy check: the span's copy of 0x%llx+0x10 differs from guest memory (#1)",
                  static_cast<unsigned long long>(a + 0x200));
    // The page's own fill is noted first, as a read of its own.
    EXPECT_NE(reads.find(first), std::string::npos) << reads;
    EXPECT_NE(reads.find(second), std::string::npos) << reads;
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: page copy check: "), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith(differs), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

// RT_NVN_PAGE_COPY_CHECK: one page-copy read in 8 is also filled into a
// copy of its own, and both are copied back on the GPU for the retirement's
// comparison: equal for a sound span, not for a span changed after its fill.
TEST_F(PageCopies, OneReadInEightIsComparedWithACopyOfItsOwnOnTheGpu) {
    const auto run = InChild([] {
        setenv("RT_NVN_PAGE_COPY_CHECK", "1", 1);
        nvn_test::ValidatedCore();
        nvn_test::Recording recording;
        std::vector<rt::nvn::WriteBack> writes;
        std::vector<rt::nvn::CacheVerify> verifications;
        rt::nvn::Translator& t = recording.translator;
        t.write_backs = &writes;
        t.cache_verifications = &verifications;
        t.write_mark = 0;
        const uint64_t a = nvn_test::MakePool(0x10000).storage;
        std::vector<uint8_t> guest(0x1000);
        for (size_t i = 0; i < guest.size(); ++i) guest[i] = static_cast<uint8_t>(i * 7 + 1);
        nvn_test::PutBytes(a, guest);
        rt::nvn::UploadRing::Slice last;
        for (uint64_t i = 0; i < 16; ++i) last = rt::nvn::Snapshot(t, a + 0x100 * i, 0x80, 16, 0, 0);
        NVN_CHILD_CHECK(verifications.size() == 2 && last.pointer != nullptr);
        NVN_CHILD_CHECK(verifications[0].address == a + 0x700 && verifications[1].address == a + 0xF00);
        NVN_CHILD_CHECK(verifications[0].own_copy != nullptr && verifications[0].with_gpu_parts == 0);
        NVN_CHILD_CHECK(verifications[0].description.find(" block 0x") != std::string::npos);
        last.pointer[5] ^= 0xFF; // the sixteenth read's span, changed behind the translation
        recording.Submit();
        const auto differing = [&](const rt::nvn::CacheVerify& v) {
            std::vector<size_t> at;
            for (size_t i = 0; i < v.expected.size(); ++i) {
                if (v.checked[i] != v.own_copy[i]) at.push_back(i);
            }
            return at;
        };
        NVN_CHILD_CHECK(differing(verifications[0]).empty());
        NVN_CHILD_CHECK(differing(verifications[1]) == std::vector<size_t>{5});
        NVN_CHILD_CHECK(std::memcmp(verifications[1].own_copy, guest.data() + 0xF00, 0x80) == 0);
        nvn_test::ReportValidation();
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("reported: "), 0u) << run.Text();
}

} // namespace buffer_cache_test
