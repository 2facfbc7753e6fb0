// The title's access list read from a hand-built NPDM file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "ipc/npdm.h"

namespace rt {
namespace {

struct Entry {
    bool server;
    std::string name;
};

void PutU32(std::vector<uint8_t>& file, size_t offset, uint32_t value) { std::memcpy(&file[offset], &value, 4); }

// "META" at 0, the ACI0 section at 0x80 (its offset at 0x70), the program
// id at ACI0 + 0x10, the service list at ACI0 + 0x40 (offset and size at
// ACI0 + 0x28 and + 0x2C); each entry a control byte (n - 1, bit 7 for a
// server entry) and n bytes of name.
std::vector<uint8_t> BuildNpdm(uint64_t program_id, const std::vector<Entry>& entries) {
    constexpr size_t kAci0 = 0x80;
    std::vector<uint8_t> list;
    for (const Entry& entry : entries) {
        list.push_back(static_cast<uint8_t>((entry.name.size() - 1) | (entry.server ? 0x80 : 0)));
        list.insert(list.end(), entry.name.begin(), entry.name.end());
    }
    std::vector<uint8_t> file(kAci0 + 0x40 + list.size(), 0);
    std::memcpy(file.data(), "META", 4);
    PutU32(file, 0x70, kAci0);
    std::memcpy(&file[kAci0], "ACI0", 4);
    std::memcpy(&file[kAci0 + 0x10], &program_id, 8);
    PutU32(file, kAci0 + 0x28, 0x40);
    PutU32(file, kAci0 + 0x2C, static_cast<uint32_t>(list.size()));
    std::copy(list.begin(), list.end(), file.begin() + kAci0 + 0x40);
    return file;
}

std::string WriteFile(const std::vector<uint8_t>& bytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("npdm-test-" + std::to_string(getpid()) + ".npdm")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

Npdm Parse(const std::vector<uint8_t>& file) {
    NpdmError error{};
    const std::optional<Npdm> npdm = ParseNpdm(file, &error);
    EXPECT_TRUE(npdm.has_value());
    return npdm.value_or(Npdm{});
}

TEST(Npdm, LoadingLogsProgramIdAndCount) {
    const std::string path = WriteFile(BuildNpdm(0x0100000000001000, {{false, "fsp-*"}, {true, "own:s"}, {false, "sm:"}}));
    testing::internal::CaptureStderr();
    const Npdm npdm = LoadNpdm(path);
    const std::string log = testing::internal::GetCapturedStderr();
    std::filesystem::remove(path);
    EXPECT_EQ(log, "[rt] npdm program id 0100000000001000, 2 services allowed\n");
    EXPECT_EQ(npdm.program_id, 0x0100000000001000u);
    EXPECT_EQ(npdm.services, (std::vector<std::string>{"fsp-*", "sm:"}));
}

TEST(Npdm, AccessFollowsNamesAndPrefixes) {
    struct Case {
        std::vector<Entry> entries;
        const char* name;
        bool allowed;
    } cases[] = {
        {{{false, "fsp-*"}}, "fsp-srv", true},
        {{{false, "fsp-*"}}, "fsp-", true},
        {{{false, "fsp-*"}}, "fsp", false},
        {{{false, "fsp-srv2"}}, "fsp-srv", false},
        {{{false, "sm:"}, {false, "fsp-srv"}}, "fsp-srv", true},
        {{{true, "fsp-srv"}, {true, "sm:"}}, "fsp-srv", false}, // server entries only: nothing allowed
        {{}, "sm:", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(BuildNpdm(1, c.entries)).MayAccessService(c.name), c.allowed) << c.name;
    }
    EXPECT_TRUE(Npdm{}.MayAccessService("anything"));
}

TEST(Npdm, WithoutTheVariableEverythingIsAllowed) {
    ASSERT_EQ(getenv("RT_NPDM"), nullptr);
    EXPECT_FALSE(TitleNpdm().restricts);
    EXPECT_EQ(TitleNpdm().program_id, 0u);
    EXPECT_TRUE(TitleNpdm().MayAccessService("fsp-srv"));
}

TEST(Npdm, ANameCutByTheFileEndsTheList) {
    std::vector<uint8_t> file = BuildNpdm(1, {{false, "sm:"}, {false, "fsp-srv"}});
    file.erase(file.end() - 2, file.end());  // the last name loses its final two bytes
    EXPECT_EQ(Parse(file).services, std::vector<std::string>{"sm:"});
}

TEST(NpdmDeathTest, FilesThatAreNoNpdmStop) {
    const std::string short_file = WriteFile(std::vector<uint8_t>(100, 'M'));
    EXPECT_EXIT(LoadNpdm(short_file), ::testing::ExitedWithCode(70), "FATAL: RT_NPDM: " + short_file + " is not an NPDM");
    std::vector<uint8_t> no_aci0 = BuildNpdm(1, {});
    no_aci0[0x80] = 'X';
    const std::string bad = WriteFile(no_aci0);
    EXPECT_EXIT(LoadNpdm(bad), ::testing::ExitedWithCode(70), "FATAL: RT_NPDM: no ACI0");
    std::filesystem::remove(bad);
    EXPECT_EXIT(LoadNpdm("/nonexistent/main.npdm"), ::testing::ExitedWithCode(70),
                "FATAL: RT_NPDM: /nonexistent/main.npdm is not an NPDM");
}

TEST(Npdm, OffsetsPastTheFileAreRefused) {
    std::vector<uint8_t> file = BuildNpdm(1, {{false, "sm:"}});
    PutU32(file, 0x70, 0xFFFFFFF0); // ACI0 far past the end
    NpdmError error{};
    EXPECT_FALSE(ParseNpdm(file, &error).has_value());
    EXPECT_EQ(error, NpdmError::kNoAci0);
    file = BuildNpdm(1, {{false, "sm:"}});
    PutU32(file, 0x80 + 0x28, 0xFFFFFFFF); // a list past the end is empty
    EXPECT_TRUE(Parse(file).services.empty());
}

// The file's and the sections' bounds: each one's end at the file's last
// byte is read, one byte less is refused.
TEST(Npdm, SectionsEndingAtTheFileEnd) {
    // 128 bytes, the least there is, with the ACI0 section in its last 64.
    std::vector<uint8_t> smallest(128, 0);
    std::memcpy(smallest.data(), "META", 4);
    PutU32(smallest, 0x70, 0x40);
    std::memcpy(&smallest[0x40], "ACI0", 4);
    auto cut = [](std::vector<uint8_t> file) {
        file.pop_back();
        return file;
    };
    const std::vector<uint8_t> empty_list = BuildNpdm(1, {}); // ACI0 to the end
    const std::vector<uint8_t> one_name = BuildNpdm(1, {{false, "sm:"}});
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::optional<NpdmError> error;
        std::vector<std::string> services;
    };
    const Case cases[] = {
        {"the smallest file", smallest, std::nullopt, {}},
        {"one byte less", cut(smallest), NpdmError::kNotNpdm, {}},
        {"ACI0 to the file's end", empty_list, std::nullopt, {}},
        {"ACI0 one byte past", cut(empty_list), NpdmError::kNoAci0, {}},
        {"a name to the file's end", one_name, std::nullopt, {"sm:"}},
        {"a name one byte past", cut(one_name), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpdmError error{};
        const std::optional<Npdm> npdm = ParseNpdm(c.file, &error);
        ASSERT_EQ(npdm.has_value(), !c.error.has_value());
        if (c.error) {
            EXPECT_EQ(error, *c.error);
        } else {
            EXPECT_EQ(npdm->services, c.services);
        }
    }
}

} // namespace
} // namespace rt
