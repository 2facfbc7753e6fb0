// The render-target census: "targets.csv" in the working folder of a child
// (the switch is read once per process), written at exit however short the
// run, one line per texture description.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../bench.h"
#include "../gpu.h"
#include "nvn/commands/census.h"

namespace {

using namespace rt::nvn;
using nvn_test::InChild;
using nvn_test::Texture;

constexpr char kHeader[] =
    "address,format,target,width,height,depth,levels,first_s,last_s,color,depth_target,clear,sampled,storage,"
    "copy_src,copy_dst,upload,to_buffer,present,capture,drawn_levels,vp_min_w,vp_min_h,vp_max_w,vp_max_h";

class Census : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("nvn_census_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Notes uses of two textures at one address in the folder with the
    // switch at `value` (null: unset) and ends as the guest's exit does.
    nvn_test::ChildRun NoteAndExit(const char* value) {
        return InChild([&] {
            if (value != nullptr) setenv("RT_NVN_LOG_TARGETS", value, 1);
            std::filesystem::current_path(folder_);
            const TextureState target = Texture(0x10000000, kTarget2D, 37, 1280, 720);
            NoteImageUse(target, ImageUse::color, 0);
            NoteTargetViewport(target, 1280, 720);
            NoteImageUse(target, ImageUse::clear, 0);
            NoteImageUse(target, ImageUse::color, 2);
            NoteTargetViewport(target, 640, 360);
            NoteImageUse(Texture(0x10000000, kTarget2D, 38, 1280, 720), ImageUse::sampled, 0);
            NoteImageUse(target, ImageUse::depth_target, 40);
            rt::Exit(0);
        });
    }

    std::string File() const {
        std::ifstream in(folder_ / "targets.csv");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

TEST_F(Census, NothingIsWrittenWhenOff) {
    for (const char* value : {static_cast<const char*>(nullptr), "0", ""}) {
        const auto run = NoteAndExit(value);
        EXPECT_EQ(run.code, 0) << run.Text();
        EXPECT_FALSE(std::filesystem::exists(folder_ / "targets.csv")) << (value ? value : "unset");
    }
}

TEST_F(Census, AShortRunStillWritesEveryNote) {
    const auto run = NoteAndExit("1");
    EXPECT_EQ(run.code, 0) << run.Text();
    std::istringstream file(File());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << File();
    EXPECT_EQ(lines[0], kHeader);
    // The last notes (levels 2 and 40, the second texture) reached the file
    // although the run ended within 5 s of the first write.
    const std::string first_prefix = "0x10000000,0x25,1,1280,720,1,1,";
    EXPECT_EQ(lines[1].rfind(first_prefix, 0), 0u) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(",2,1,1,0,0,0,0,0,0,0,0,0x80000005,640,360,1280,720")) << lines[1];
    EXPECT_EQ(lines[2].rfind("0x10000000,0x26,1,1280,720,1,1,", 0), 0u) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(",0,0,0,1,0,0,0,0,0,0,0,0x0,0,0,0,0")) << lines[2];
}

} // namespace
