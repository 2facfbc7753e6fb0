// The shader store: the stored-stage encoding against its layout, damaged
// values, the difference report and the check; the store file across runs
// (each run a forked child on lavapipe) with damaged and foreign files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../bench.h"
#include "../child_checks.h"
#include "nvn/pipelines/shader_store.h"
#include "nvn/pipelines/stored_stage.h"
#include "nvn/vk_core.h"
#include "lavapipe_checks.h"

namespace shader_store_test {

using rt::nvn::StoredStage;

// An Info with every field drawn at random, lists within their limits.
Shader::Info RandomInfo(std::mt19937& random) {
    // Both lambdas draw from the caller's generator, so the order of the statements below decides
    // the result. Adding, removing or moving one draw changes what every later field gets for the
    // same seed.
    auto bit = [&] { return (random() & 1) != 0; };
    auto word = [&] { return static_cast<uint32_t>(random()); };
    Shader::Info info{};
    for (bool* flag : {&info.uses_workgroup_id, &info.uses_shuffles, &info.reads_indexed_attributes,
                       &info.writes_sample_mask, &info.uses_render_area, &info.needs_layer_emulation,
                       &info.uses_atomic_f32x2_max}) {
        *flag = bit();
    }
    for (auto& flag : info.used_generic_patches) flag = bit();
    for (auto& flag : info.writes_frag_color) flag = bit();
    // Modulo 3 gives 0 to 2. The damage cases further down show that 2 is the highest mode the
    // decoder takes, so a wider draw would make the round trips fail.
    for (auto& mode : info.interpolation) mode = static_cast<Shader::InterpolationMode>(word() % 3);
    for (size_t i = 0; i < 512; ++i) {
        // Two draws joined by && leave about a quarter of the bits set. The second draw is skipped
        // when the first is false, so the number of draws differs from one Info to the next.
        info.attribute_loads.mask[i] = bit() && bit();
        info.attribute_stores.mask[i] = bit() && bit();
        info.attribute_passthrough.mask[i] = bit() && bit();
    }
    // Zero to three pairs are drawn. A key drawn twice overwrites its earlier pair, so the map may
    // hold fewer pairs than the loop had passes.
    for (uint32_t i = word() % 4; i > 0; --i) {
        info.legacy_output_map[static_cast<Shader::IR::Attribute>(word() % 300)] =
            static_cast<Shader::IR::Attribute>(word() % 300);
    }
    info.cbuf_access_types = static_cast<Shader::IR::Type>(word());
    info.cbuf_mask = word();
    for (auto& size : info.cbuf_used_sizes) size = word();
    info.nvn_storage_base = word();
    // The 16-bit set keeps the low 16 bits of the drawn word.
    info.nvn_storage_used = std::bitset<16>(word());
    // The shift binds tighter than the |, so the result spans up to 52 bits and covers attribute
    // values that do not fit in 32.
    info.emulated_layer_attribute = static_cast<Shader::IR::Attribute>(static_cast<uint64_t>(word()) << 20 | word());
    info.clip_distance_count = word();
    // Modulo 19 gives 0 to 18 descriptors. 18 is still usable and 19 is refused in the damage
    // cases below, so this bound has to follow the decoder's limit.
    for (uint32_t i = word() % 19; i > 0; --i) info.cbuf_descriptors.push_back({word(), word()});
    for (uint32_t i = word() % 33; i > 0; --i) info.storage_descriptors.push_back({word(), word(), word(), bit()});
    for (uint32_t i = word() % 4; i > 0; --i) {
        info.texture_buffer_descriptors.push_back({bit(), word(), word(), word(), word(), word(), word(), word(), word()});
    }
    for (uint32_t i = word() % 4; i > 0; --i) {
        info.image_buffer_descriptors.push_back(
            {static_cast<Shader::ImageFormat>(word() % 8), bit(), bit(), bit(), word(), word(), word(), word()});
    }
    for (uint32_t i = word() % 14; i > 0; --i) {
        info.texture_descriptors.push_back({static_cast<Shader::TextureType>(word() % 9), bit(), bit(), bit(), bit(),
                                            word(), word(), word(), word(), word(), word(), word(), word()});
    }
    for (uint32_t i = word() % 5; i > 0; --i) {
        info.image_descriptors.push_back({static_cast<Shader::TextureType>(word() % 9),
                                          static_cast<Shader::ImageFormat>(word() % 8), bit(), bit(), bit(), word(),
                                          word(), word(), word()});
    }
    return info;
}

// The smallest stage the tests need: four code words starting with the SPIR-V magic number, one
// constant-buffer descriptor, one constant-buffer read and one type read. The seed goes into the
// third word, where Holds looks for it to tell stages apart. The offsets below are computed for
// exactly this content, so another descriptor or read here shifts them.
StoredStage SmallStage(uint32_t seed) {
    StoredStage stage;
    stage.code = {0x07230203, 0x10600, seed, 0x40};
    stage.info.uses_fp16 = true;
    stage.info.cbuf_descriptors.push_back({0, 1});
    stage.cbuf_reads.push_back({0, 3, 0x40, 8});
    stage.type_reads.push_back({4, 0xFFF00005, 3, 2, 2, 0x10, 20, 0x20, 1});
    return stage;
}

// Overwrites four bytes in the machine's byte order and never grows the vector, so at + 4 must not
// exceed its size. memcpy is used because the offset need not be aligned.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// A file that cannot be opened gives an empty vector rather than an error, which is why the
// callers compare sizes or whole contents.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating first means nothing of a longer earlier file remains behind the new bytes. The stream
// is closed when the function returns, so a child started afterwards sees the whole file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


// The round trips compare encoded bytes, not structures: encode, decode, encode again, and both
// encodings must match. The fixed seed gives the same sequence on every run, so the index printed
// on a failure points at the same Info next time.
TEST(StoredStageEncoding, EmptyInfoAndRoundTrips) {
    EXPECT_EQ(rt::nvn::InfoBytes(Shader::Info{}).size(), 549u);
    Shader::Info one_pair{};
    one_pair.legacy_output_map[Shader::IR::Attribute{}] = Shader::IR::Attribute{};
    // One map pair adds two 8-byte attributes, hence the 16. The pair count is already part of the
    // 549 bytes.
    EXPECT_EQ(rt::nvn::InfoBytes(one_pair).size(), 549u + 16);

    std::mt19937 random(72);
    for (int i = 0; i < 10000; ++i) {
        const Shader::Info info = RandomInfo(random);
        const std::vector<uint8_t> first = rt::nvn::InfoBytes(info);
        EXPECT_EQ(rt::nvn::InfoBytes(info), first); // padding written as zero, every time
        const auto back = rt::nvn::InfoFromBytes(first);
        ASSERT_TRUE(back.has_value()) << i;
        ASSERT_EQ(rt::nvn::InfoBytes(*back), first) << i;
        StoredStage stage = SmallStage(static_cast<uint32_t>(i));
        // Replaces the whole Info of SmallStage, including its one descriptor, so only the code
        // and the reads still come from there.
        stage.info = info;
        const std::vector<uint8_t> value = rt::nvn::EncodeStoredStage(stage);
        const auto decoded = rt::nvn::DecodeStoredStage(value.data(), value.size());
        ASSERT_TRUE(decoded.has_value()) << i;
        ASSERT_EQ(rt::nvn::EncodeStoredStage(*decoded), value) << i;
    }
}

TEST(StoredStageEncoding, InfoDifferenceNamesTheFirstField) {
    std::mt19937 random(7);
    Shader::Info a = RandomInfo(random);
    // The random list may have any length from 0 to 13. Fixing it at three makes the sizes in the
    // expected text certain: 4 bytes of count plus 3 * 40 is 124.
    a.texture_descriptors.resize(3);
    Shader::Info b = a;
    EXPECT_EQ(rt::nvn::InfoDifference(a, b), "none");
    b.texture_descriptors[2].cbuf_offset ^= 0x100;
    // Third descriptor, its second byte of the cbuf offset: 4 + 2 * 40 + 12 + 1.
    EXPECT_EQ(rt::nvn::InfoDifference(a, b), "field 77 of InfoFields (byte 97 of it; 124 vs 124 bytes)");
    b = a;
    // With two descriptors left the field takes 4 + 2 * 40 = 84 bytes, and its first byte already
    // differs because the count in front went from 3 to 2.
    b.texture_descriptors.pop_back();
    EXPECT_EQ(rt::nvn::InfoDifference(a, b), "field 77 of InfoFields (byte 0 of it; 124 vs 84 bytes)");
    b = a;
    b.uses_shuffles = !a.uses_shuffles;
    EXPECT_EQ(rt::nvn::InfoDifference(a, b), "field 7 of InfoFields (byte 0 of it; 1 vs 1 bytes)");
}

// Offsets into the value of SmallStage: 4 version, 4 count, 16 code, 549 +
// 8 Info with one constant-buffer descriptor, then the reads, then the
// 8-byte checksum.
constexpr size_t kInfoAt = 24;
// The count sits 525 bytes into the Info. Its single descriptor takes the 8 bytes after the count,
// so the lists behind it begin at kCbufCountAt + 12.
constexpr size_t kCbufCountAt = kInfoAt + 525;
// 549 + 8 = 557 bytes of Info end here, at byte 581 of the value, where the count of the
// constant-buffer reads stands.
constexpr size_t kReadsAt = kInfoAt + 557;

constexpr size_t kChecksum = 8;

// FNV-1a 64 of the bytes before the checksum, written over it: the value
// as a writer that meant these bytes would have stored them.
void Reseal(std::vector<uint8_t>& value) {
    // Without this return the subtraction in the last line would wrap around for a value shorter
    // than a checksum. At exactly 8 bytes the loop does not run and the bare starting value is
    // written.
    if (value.size() < kChecksum) return;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i + kChecksum < value.size(); ++i) hash = (hash ^ value[i]) * 0x100000001b3ull;
    std::memcpy(value.data() + value.size() - kChecksum, &hash, kChecksum);
}

// Any one flipped bit, wherever it falls (the code, the Info, the reads or
// the checksum itself), makes the value unusable; the stage is then
// translated instead of its words reaching the driver.
TEST(StoredStageEncoding, AFlippedBitAnywhereIsCaught) {
    // The value is 649 bytes long, so 5192 damaged copies are tried. None can slip through by a
    // collision: each FNV-1a step, an xor and a multiplication by an odd number, maps different
    // states to different states, so one changed byte always changes the final hash.
    const std::vector<uint8_t> good = rt::nvn::EncodeStoredStage(SmallStage(1));
    for (size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> value = good;
            value[at] ^= static_cast<uint8_t>(1 << bit);
            ASSERT_FALSE(rt::nvn::DecodeStoredStage(value.data(), value.size()).has_value())
                << "byte " << at << " of " << good.size() << ", bit " << bit;
        }
    }
    // The damage cases below rest on this equality. If Reseal and the encoder disagreed, every
    // case there would be refused for its checksum alone and the other rules would go untested.
    std::vector<uint8_t> resealed = good;
    Reseal(resealed);
    EXPECT_EQ(resealed, good) << "the checksum is FNV-1a 64 of the bytes before it";
}

TEST(StoredStageEncoding, DamagedOrUnreplayableValuesAreUnusable) {
    const std::vector<uint8_t> good = rt::nvn::EncodeStoredStage(SmallStage(1));
    ASSERT_EQ(good.size(), kReadsAt + 4 + 16 + 4 + 36 + kChecksum);
    ASSERT_TRUE(rt::nvn::DecodeStoredStage(good.data(), good.size()).has_value());
    // One edit of a valid value, applied before resealing, and whether the result must still
    // decode. Since the checksum matches again, a refusal comes from the rule the case is about.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool usable;
    };
    // Both offsets point at the first field of the only read in their list, just past that list's
    // count. So type_read - 4 is the count of the type reads, and + 4 is the second word of a
    // read.
    const size_t cbuf_read = kReadsAt + 4, type_read = kReadsAt + 4 + 16 + 4;
    const std::vector<Case> cases = {
        {"version 3 (the store before checksums)", [](auto& v) { PutU32(v, 0, 3); }, false},
        {"one extra byte", [](auto& v) { v.insert(v.end() - kChecksum, 0); }, false},
        {"one byte short", [](auto& v) { v.erase(v.end() - kChecksum - 1); }, false},
        {"cut in the code", [](auto& v) { v.resize(10); }, false},
        {"word count past the end", [](auto& v) { PutU32(v, 4, 0xFFFFFFFF); }, false},
        {"no SPIR-V", [](auto& v) { PutU32(v, 4, 0); v.erase(v.begin() + 8, v.begin() + 24); }, false},
        {"not SPIR-V (a flipped magic bit)", [](auto& v) { v[8] ^= 1; }, false},
        {"a flag byte of 2", [](auto& v) { v[kInfoAt] = 2; }, false},
        {"interpolation 3", [](auto& v) { v[kInfoAt + 38] = 3; }, false},
        {"interpolation 2", [](auto& v) { v[kInfoAt + 38] = 2; }, true},
        {"18 constant-buffer descriptors",
         [](auto& v) {
             // One descriptor is already there, so 17 zeroed ones of 8 bytes are inserted right
             // behind it. The count and the bytes then agree, and the limit is the one thing
             // tested.
             PutU32(v, kCbufCountAt, 18);
             v.insert(v.begin() + static_cast<long>(kCbufCountAt + 12), 17 * 8, 0);
         },
         true},
        {"19 constant-buffer descriptors",
         [](auto& v) {
             // Same edit one step over the limit: 1 + 18 descriptors with a matching count.
             PutU32(v, kCbufCountAt, 19);
             v.insert(v.begin() + static_cast<long>(kCbufCountAt + 12), 18 * 8, 0);
         },
         false},
        {"a read of c1", [&](auto& v) { PutU32(v, cbuf_read + 4, 1); }, false},
        {"a read of c20", [&](auto& v) { PutU32(v, cbuf_read + 4, 20); }, true},
        {"a read of c21", [&](auto& v) { PutU32(v, cbuf_read + 4, 21); }, false},
        {"a read of stage 5", [&](auto& v) { PutU32(v, cbuf_read, 5); }, true},
        {"a read of stage 6", [&](auto& v) { PutU32(v, cbuf_read, 6); }, false},
        {"a type read of stage 6", [&](auto& v) { PutU32(v, type_read, 6); }, false},
        {"handle source 3", [&](auto& v) { PutU32(v, type_read + 12, 3); }, false},
        {"handle source 1 from c1", [&](auto& v) { PutU32(v, type_read + 12, 1); PutU32(v, type_read + 16, 1); },
         false},
        {"second word from c21", [&](auto& v) { PutU32(v, type_read + 24, 21); }, false},
        {"type read count past the end", [&](auto& v) { PutU32(v, type_read - 4, 2); }, false},
        {"padding of a type read", [&](auto& v) { v[v.size() - kChecksum - 1] = 0xAA; }, true},
    };
    // EXPECT instead of ASSERT lets the remaining cases run after one fails, and the message names
    // the case.
    for (const Case& c : cases) {
        std::vector<uint8_t> value = good;
        c.damage(value);
        Reseal(value);
        EXPECT_EQ(rt::nvn::DecodeStoredStage(value.data(), value.size()).has_value(), c.usable) << c.what;
    }
    // Sizes 0, 7 and 8. Reseal leaves the first two alone. The last becomes a correct checksum
    // over no bytes at all, which must be refused too because no version or code stands before it.
    for (const size_t size : {size_t{0}, kChecksum - 1, kChecksum}) {
        std::vector<uint8_t> value(good.begin(), good.begin() + static_cast<long>(size));
        Reseal(value);
        EXPECT_FALSE(rt::nvn::DecodeStoredStage(value.data(), value.size()).has_value()) << size << " bytes";
    }
}

// The calls add up to 1 + 45 + 154 = 200 comparisons with 45 + 154 = 199 differences. The 45
// altered graphics stages use up all forty reports, so no compute stage is named, while the
// running totals go on to 200.
TEST(StoredStageEncoding, TheCheckReportsTheFirstFortyDifferences) {
    const auto run = nvn_test::InChild([] {
        const StoredStage stored = SmallStage(1);
        std::vector<uint32_t> altered = stored.code;
        // Changes a word without changing the length, so the report shows 4 words on both sides
        // and only the contents differ.
        altered[2] ^= 1;
        rt::nvn::CheckStored("graphics", 0x1234, stored, stored.code, stored.info);
        for (int i = 0; i < 45; ++i) rt::nvn::CheckStored("graphics", 0xabc, stored, altered, stored.info);
        Shader::Info other = stored.info;
        other.uses_fp64 = true;
        for (int i = 0; i < 154; ++i) rt::nvn::CheckStored("compute", 0xdef, stored, stored.code, other);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SHADER STORE CHECK:"), 40u) << run.Text();
    EXPECT_TRUE(run.Has("[rt] nvn: SHADER STORE CHECK: the stored graphics stage 0000000000000abc differs from a fresh "
                        "translation: SPIR-V  (stored 4 words, fresh 4)"))
        << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: SHADER STORE CHECK: the stored compute"), 0u);
    for (const char* line : {"[rt] nvn: shader store check: 1 stored stages compared with a fresh translation, 0 differ",
                             "[rt] nvn: shader store check: 10 stored stages compared with a fresh translation, 9 differ",
                             "[rt] nvn: shader store check: 100 stored stages compared with a fresh translation, 99 differ",
                             "[rt] nvn: shader store check: 200 stored stages compared with a fresh translation, 199 differ"}) {
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.Text();
    }
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store check:"), 4u);
}

// Runs in a child of its own, so the forty reports used up in the child of the previous test do
// not silence this one.
TEST(StoredStageEncoding, AnInfoDifferenceIsNamedInTheReport) {
    const auto run = nvn_test::InChild([] {
        const StoredStage stored = SmallStage(1);
        Shader::Info other = stored.info;
        other.uses_fp64 = true;
        rt::nvn::CheckStored("compute", 0xdef, stored, stored.code, other);
        std::fprintf(stderr, "child done\n");
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_TRUE(run.Has("[rt] nvn: SHADER STORE CHECK: the stored compute stage 0000000000000def differs from a fresh "
                        "translation: Info (stored 4 words, fresh 4); Info: field 24 of InfoFields (byte 0 of it; 1 "
                        "vs 1 bytes)"))
        << run.Text();
}

constexpr const char* kStoreName = "/0000000000000000.nvn.stages";

// A key source whose fields are easy to find again in the key: stage 4, a program of one byte and
// no constants. The code passed along must therefore hold at least one byte.
rt::nvn::ProgramStage KeyStage() {
    rt::nvn::ProgramStage stage{};
    stage.stage = 4;
    stage.program_offset = 0;
    stage.program_size = 1;
    stage.constant_offset = 8;
    stage.constant_size = 0;
    stage.workgroup_size = {8, 8, 1}; // not a compute stage: left out of the key
    stage.tag_value = 0x12345678;
    return stage;
}

// A key has 68 fixed bytes before the free text, so length must be at least 68; anything less
// wraps around in the subtraction. Equal lengths give equal keys, which lets the tests rebuild a
// key instead of keeping it.
std::string KeyOfLength(size_t length) {
    return rt::nvn::StoreKey({'a'}, KeyStage(), 0, std::string(length - 68, 'k'));
}

// One run of the store in a fresh process, on lavapipe.
nvn_test::ChildRun StoreRun(const std::string& folder, const char* store_switch,
                            const std::function<void()>& body) {
    // The variables are set inside the child, so the parent and later runs keep their own
    // environment, and before Vk() and the body, so both run with them. A null store_switch leaves
    // RT_SHADER_STORE as inherited.
    return nvn_test::InChild([&] {
        setenv("RT_PIPELINE_CACHE", folder.c_str(), 1);
        if (store_switch != nullptr) setenv("RT_SHADER_STORE", store_switch, 1);
        unsetenv("RT_VK_DEVICE");
        (void)rt::nvn::Vk();
        body();
        std::fprintf(stderr, "child done\n");
    });
}

// Compares the seed as well as the presence, so a value stored under the wrong key or replaced by
// a later put is noticed.
bool Holds(const std::string& key, uint32_t seed) {
    const auto stage = rt::nvn::StoreGet(key);
    return stage.has_value() && stage->code.size() == 4 && stage->code[2] == seed;
}

// Returns the number of matching lines rather than a yes or no; comparing it with 1 also catches a
// run that reports loading twice.
size_t LoadedWith(const nvn_test::ChildRun& run, const std::string& folder, const std::string& status) {
    return run.CountStartingWith("[rt] nvn: shader store " + folder + kStoreName + ": " + status);
}

TEST(ShaderStoreKey, HashesAndFieldsInTheirPlaces) {
    const std::string key = rt::nvn::StoreKey({'a', 0, 0, 0}, KeyStage(), 7, "xy");
    // 16 bytes of hashes, 44 bytes of words and 8 more make the 68 fixed bytes; "xy" brings the
    // key to 70.
    ASSERT_EQ(key.size(), 70u);
    uint64_t h1 = 0;
    std::memcpy(&h1, key.data(), 8);
    EXPECT_EQ(h1, 0xaf63dc4c8601ec8cull); // FNV-1a 64 of "a"; the constant range lies past the code
    uint32_t words[11];
    std::memcpy(words, key.data() + 16, sizeof words);
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 4u);
    EXPECT_EQ(words[3], 1u);
    // KeyStage has a workgroup size of 8, 8, 1 but is stage 4, so these three words must be zero.
    // The same size under stage 5 does show up, as checked below.
    EXPECT_EQ(words[7] | words[8] | words[9], 0u);
    EXPECT_EQ(key.substr(68), "xy");
    rt::nvn::ProgramStage compute = KeyStage();
    compute.stage = 5;
    const std::string compute_key = rt::nvn::StoreKey({'a', 0, 0, 0}, compute, 5, "");
    std::memcpy(words, compute_key.data() + 16, sizeof words);
    EXPECT_EQ(words[7], 8u);
    EXPECT_EQ(KeyOfLength(4096).size(), 4096u);
}

// The steps depend on each other: the file written by the first run is kept in bytes, and each
// later step damages a copy of it. Every run is a new process, so what it finds can only have come
// from the file.
TEST(ShaderStoreFile, RunsReadWhatEarlierRunsWroteAndRefuseDamage) {
    SKIP_WITHOUT_LAVAPIPE();
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::string folder = testing::TempDir() + "nvn_store_" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    const std::string file = folder + kStoreName;
    const std::string key_a = rt::nvn::StoreKey({'a'}, KeyStage(), 0, "");
    const std::string key_b = rt::nvn::StoreKey({'b'}, KeyStage(), 0, "");

    // A first run: no file; puts keep the first value of a key and refuse
    // keys longer than 4096 bytes.
    auto run = StoreRun(folder, nullptr, [&] {
        NVN_CHILD_CHECK(!rt::nvn::StoreGet(key_a).has_value());
        NVN_CHILD_CHECK(!rt::nvn::StoreFilled());
        rt::nvn::StorePut(key_a, SmallStage(1));
        rt::nvn::StorePut(key_b, SmallStage(2));
        // The second put for this key must change nothing; the check below still expects seed 1.
        rt::nvn::StorePut(key_a, SmallStage(3));
        rt::nvn::StorePut(KeyOfLength(4097), SmallStage(5));
        // Put last so that its record ends the file, which the step that cuts off one byte relies
        // on.
        rt::nvn::StorePut(KeyOfLength(4096), SmallStage(4));
        NVN_CHILD_CHECK(Holds(key_a, 1) && Holds(key_b, 2) && Holds(KeyOfLength(4096), 4));
        NVN_CHILD_CHECK(!rt::nvn::StoreGet(KeyOfLength(4097)).has_value());
        rt::nvn::StoreFlush();
        // The tag is printed because the parent cannot ask the child for it directly; it is
        // compared with the tag found in the file.
        std::fprintf(stderr, "tag=%s\n", rt::nvn::StoreTag().c_str());
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(LoadedWith(run, folder, "none yet (0 stages; "), 1u) << run.Text();
    EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store: 3 stages in " + file + " (0 MB)"), 1u) << run.Text();
    std::vector<uint8_t> bytes = FileBytes(file);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "OVITSTG1");
    // The header is 8 bytes of magic, a 4-byte tag length and the tag. The records follow at once,
    // so their offsets all depend on tag_length.
    uint32_t tag_length = 0;
    std::memcpy(&tag_length, bytes.data() + 8, 4);
    const std::string tag(bytes.begin() + 12, bytes.begin() + 12 + tag_length);
    EXPECT_TRUE(run.Has("tag=" + tag)) << tag;
    EXPECT_EQ(tag.rfind("store 4; malvor ", 0), 0u) << tag;
    const std::string device_end = "; llvmpipe (LLVM 15.0.6, 256 bits); driver 0x1; cache 76616c2d257300000000000000000000";
    EXPECT_TRUE(tag.size() > device_end.size() && tag.ends_with(device_end)) << tag;

    // An outside reader of the layout finds the three records.
    const std::string python = "python3 -c \"import struct,sys\nd=open(sys.argv[1],'rb').read()\nassert d[:8]==b'OVITSTG1'\n"
                               "t=struct.unpack_from('<I',d,8)[0];p=12+t;n=0\nwhile p<len(d):\n k=struct.unpack_from('<I',d,p)[0];"
                               "v=struct.unpack_from('<I',d,p+4+k)[0];assert struct.unpack_from('<I',d,p+8+k)[0]==4;p+=8+k+v;n+=1\n"
                               "assert p==len(d)\nsys.exit(0 if n==3 else 1)\" " + file;
    // The script steps from record to record by the two lengths, checks that each value starts
    // with version 4 and must land exactly on the end of the file. A failed assertion or another
    // count gives a nonzero exit status.
    EXPECT_EQ(std::system(python.c_str()), 0);

    // The next run finds them.
    run = StoreRun(folder, nullptr, [&] {
        NVN_CHILD_CHECK(rt::nvn::StoreFilled());
        NVN_CHILD_CHECK(Holds(key_a, 1) && Holds(key_b, 2) && Holds(KeyOfLength(4096), 4));
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(LoadedWith(run, folder, "loaded (3 stages; "), 1u) << run.Text();
    // The body looks up three stages, so a line with 1 found tells of the first lookup, not of the
    // whole run.
    EXPECT_TRUE(run.Has("[rt] nvn: shader store: 1 stages found, 0 not (RT_SHADER_STORE)")) << run.Text();

    // A flipped bit in the first record's value, at its start, a quarter,
    // half or three quarters: that entry is refused and dropped (its key
    // all 0xFF in the file), the others still serve; the next load passes
    // over it and a put stores the stage anew, which the run after finds.
    const size_t key_at = 12 + tag_length + 4, value_a = key_at + key_a.size() + 4;
    const size_t value_size = rt::nvn::EncodeStoredStage(SmallStage(1)).size();
    // For the 649-byte value these are bytes 0, 162, 324 and 486: the version word and three
    // places inside the Info.
    for (const size_t flip : {size_t{0}, value_size / 4, value_size / 2, value_size * 3 / 4}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[value_a + flip] ^= 0x02;
        WriteFile(file, damaged);
        run = StoreRun(folder, nullptr, [&] {
            NVN_CHILD_CHECK(!rt::nvn::StoreGet(key_a).has_value());
            NVN_CHILD_CHECK(Holds(key_b, 2));
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_TRUE(run.Has("[rt] nvn: shader store: an entry could not be read (damaged?): dropped, translated "
                            "instead"))
            << flip << run.Text();
        const std::vector<uint8_t> after = FileBytes(file);
        // An unchanged size shows that the entry is blanked in place; the records behind it have
        // not moved.
        ASSERT_EQ(after.size(), bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + static_cast<long>(key_at),
                                       after.begin() + static_cast<long>(key_at + key_a.size())),
                  std::vector<uint8_t>(key_a.size(), 0xFF))
            << flip;
        run = StoreRun(folder, nullptr, [&] {
            // The lookup comes before the put on purpose: the key must be absent first, since a
            // put keeps an existing value.
            NVN_CHILD_CHECK(!rt::nvn::StoreGet(key_a).has_value() && Holds(key_b, 2));
            rt::nvn::StorePut(key_a, SmallStage(1));
            rt::nvn::StoreFlush();
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(LoadedWith(run, folder, "loaded (2 stages; "), 1u) << flip << run.Text();
        // A third process is needed here. In the one before, the stage could have been served from
        // memory without ever reaching the file.
        run = StoreRun(folder, nullptr, [&] { NVN_CHILD_CHECK(Holds(key_a, 1) && Holds(key_b, 2)); });
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(LoadedWith(run, folder, "loaded (3 stages; "), 1u) << flip << run.Text();
    }
    WriteFile(file, bytes);

    // A file cut one byte short loses its last record, which the next put
    // writes again.
    WriteFile(file, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    run = StoreRun(folder, nullptr, [&] {
        NVN_CHILD_CHECK(!rt::nvn::StoreGet(KeyOfLength(4096)).has_value());
        rt::nvn::StorePut(KeyOfLength(4096), SmallStage(4));
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(LoadedWith(run, folder, "loaded (2 stages; "), 1u) << run.Text();
    // Equality with the original means that the put wrote over the incomplete record. Appending
    // behind its remains would have left a longer file.
    EXPECT_EQ(FileBytes(file), bytes);

    // A key length of 4097 stops the scan at the second record; a put of
    // that key writes over it.
    const size_t record_b = value_a + rt::nvn::EncodeStoredStage(SmallStage(1)).size();
    std::vector<uint8_t> long_key = bytes;
    // One more than the longest key allowed. The lengths are the only way to the next record, so
    // the third one is not reached either and a single stage is loaded.
    PutU32(long_key, record_b, 4097);
    WriteFile(file, long_key);
    run = StoreRun(folder, nullptr, [&] {
        NVN_CHILD_CHECK(Holds(key_a, 1) && !rt::nvn::StoreGet(key_b).has_value());
        rt::nvn::StorePut(key_b, SmallStage(2));
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(LoadedWith(run, folder, "loaded (1 stages; "), 1u) << run.Text();
    // The third record was not loaded, yet its bytes are still there: the put replaced record two
    // with one of the same size and did not cut the file behind it.
    EXPECT_EQ(FileBytes(file), bytes);

    // A tag length of 4096 (and so any file of another device): ignored,
    // and the first put starts the file anew.
    std::vector<uint8_t> foreign = bytes;
    // The tag length stands at byte 8, right after the magic. Changing it alone makes the header
    // fail to match while all records stay intact.
    PutU32(foreign, 8, 4096);
    WriteFile(file, foreign);
    run = StoreRun(folder, nullptr, [&] {
        NVN_CHILD_CHECK(!rt::nvn::StoreFilled() && !rt::nvn::StoreGet(key_a).has_value());
        rt::nvn::StorePut(key_b, SmallStage(2));
        rt::nvn::StoreFlush();
    });
    nvn_test::ExpectChildPassed(run);
    EXPECT_EQ(LoadedWith(run, folder, "made for another device, driver or translator: ignored (0 stages; "), 1u)
        << run.Text();
    // One header and one record: two 4-byte lengths, the key and the value. The old records must
    // be gone, not merely skipped.
    EXPECT_EQ(FileBytes(file).size(), 12 + tag_length + 8 + key_b.size() +
                                          rt::nvn::EncodeStoredStage(SmallStage(2)).size());
    std::filesystem::remove_all(folder);
}

TEST(ShaderStoreFile, SwitchedOffItReadsAndWritesNothing) {
    SKIP_WITHOUT_LAVAPIPE();
    // Both spellings must switch the store off. The two passes share a folder name, so it is
    // removed at the start of each.
    for (const char* value : {"0", "0x"}) {
        const std::string folder = testing::TempDir() + "nvn_store_off_" + std::to_string(getpid());
        std::filesystem::remove_all(folder);
        const auto run = StoreRun(folder, value, [&] {
            NVN_CHILD_CHECK(!rt::nvn::ShaderStoreOn());
            rt::nvn::StorePut(KeyOfLength(68), SmallStage(1));
            NVN_CHILD_CHECK(!rt::nvn::StoreGet(KeyOfLength(68)).has_value());
            // With the store off this is true although nothing was stored, unlike the first run
            // above, where an enabled store without a file gives false.
            NVN_CHILD_CHECK(rt::nvn::StoreFilled());
            rt::nvn::StoreFlush();
        });
        nvn_test::ExpectChildPassed(run);
        EXPECT_EQ(run.CountStartingWith("[rt] nvn: shader store"), 0u) << run.Text();
        // Not even the folder may be created, despite the put and the flush.
        EXPECT_FALSE(std::filesystem::exists(folder)) << value;
    }
}

} // namespace shader_store_test
