// The file-system service's commands as the game sends them: payload
// fields at their offsets, buffers in guest memory, results, outputs and
// new sessions, the save folders they mount and the stops.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../../runtime/sanitizer.h"
#include "services/fs/services.h"
#include "service_bench.h"

namespace {

namespace stdfs = std::filesystem;
using rt::IpcContext;
using rt::bench::MakeContext;

// Every field is written as eight little-endian bytes whatever its real width, so a later pair
// overwrites the tail of an earlier one. With {40, 1} then {42, 3}, the first write clears bytes
// 41 to 47 and the second puts 3 at 42; in the opposite order the 3 would be wiped. List the
// fields by rising offset, with no offset beyond size, because size - offset is unsigned.
std::vector<uint8_t> Payload(std::initializer_list<std::pair<size_t, uint64_t>> fields, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    for (const auto& [offset, value] : fields) {
        // The copy is cut at the end of the payload: {0, 2} in a 4-byte payload stores just the
        // low four bytes of the value.
        std::memcpy(bytes.data() + offset, &value, std::min<size_t>(8, size - offset));
    }
    return bytes;
}

// A reply shorter than at + 8 bytes reads as 0, the same as a real zero, so it is the expectations
// of a non-zero value that also prove the output was written.
uint64_t OutU64(const IpcContext& context, size_t at = 0) {
    uint64_t value = 0;
    if (at + 8 <= context.out.size()) std::memcpy(&value, context.out.data() + at, 8);
    return value;
}

class FsService : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        bench = std::make_unique<rt::bench::Bench>();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/fs-service-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        // The environment outlives a test, so the variable is set again, with overwrite on, before
        // each one. That is why a test may unset it without restoring it.
        setenv("RT_SAVE_DIR", (work + "/save").c_str(), 1);
    }
    void TearDown() override {
        bench.reset();
        stdfs::remove_all(work);
    }

    // Runs one command; path strings go in as send buffers.
    IpcContext Call(rt::Service& service, uint32_t command, std::vector<uint8_t> payload = {},
                    std::vector<std::string> paths = {}, std::vector<rt::IpcBuffer> out = {}) {
        IpcContext context = MakeContext(command, std::move(payload));
        for (const std::string& path : paths) {
            // The terminating NUL is stored and counted in the buffer's length, as a path command
            // receives it. This makes the helper unfit for file data, which would grow by one
            // byte; writes therefore build their context by hand.
            context.a.push_back({bench->Put(path + std::string(1, '\0')), path.size() + 1});
        }
        context.b = std::move(out);
        service.Handle(context);
        return context;
    }

    // The returned session is used after the local FspSrv is gone and is kept alive by the shared
    // pointer alone. ASSERT macros cannot be used in a function that returns a value, so a failed
    // mount is recorded and null comes back.
    std::shared_ptr<rt::Service> Mount(std::vector<uint8_t> payload = std::vector<uint8_t>(72, 0)) {
        rt::fs::FspSrv fsp;
        IpcContext context = Call(fsp, 51, std::move(payload));
        EXPECT_EQ(context.result, 0u);
        EXPECT_EQ(context.out_objects.size(), 1u);
        return context.out_objects.empty() ? nullptr : context.out_objects[0];
    }

    std::unique_ptr<rt::bench::Bench> bench;
    std::string work;
};

TEST_F(FsService, SaveFoldersByProgramTypeAndUser) {
    testing::internal::CaptureStderr();
    auto save = Mount(std::vector<uint8_t>(64, 0)); // no attribute: everything 0
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(save->name, "fsp:IFileSystem(save)");
    const std::string zero = work + "/save/0000000000000000/0_00000000000000000000000000000000";
    EXPECT_TRUE(stdfs::is_directory(zero));
    EXPECT_NE(log.find("[rt] fs   save data (space 0, index 0) -> " + zero), std::string::npos) << log;

    // The 0x42 at offset 8 names the program folder. The user id is printed with its second word
    // first, so 1 at offset 16 and 2 at offset 24 become ...0002 followed by ...0001. The 3 at
    // offset 42 shows up nowhere in the path.
    auto other = Mount(Payload({{0, 1}, {8, 0x42}, {16, 1}, {24, 2}, {40, 1}, {42, 3}}, 72));
    EXPECT_TRUE(stdfs::is_directory(work + "/save/0000000000000042/1_00000000000000020000000000000001"));
    unsetenv("RT_SAVE_DIR");
    // The current directory belongs to the whole process. It is put back right after the mount, or
    // later tests would run inside a folder that TearDown deletes.
    const std::string cwd = stdfs::current_path();
    stdfs::current_path(work);
    Mount();
    stdfs::current_path(cwd);
    EXPECT_TRUE(stdfs::is_directory(work + "/save/0000000000000000/0_00000000000000000000000000000000"));
}

TEST_F(FsService, FileCommands) {
    auto save = Mount();
    const std::string root = work + "/save/0000000000000000/0_00000000000000000000000000000000";
    EXPECT_EQ(Call(*save, 0, Payload({{8, 100}}, 16), {"/a.bin"}).result, 0u);
    EXPECT_EQ(stdfs::file_size(root + "/a.bin"), 100u);
    // Creating an existing path gives 0x402, and the size check further down shows that this
    // second request for 1 byte did not replace the file.
    EXPECT_EQ(Call(*save, 0, Payload({{8, 1}}, 16), {"/a.bin"}).result, 0x402u);
    // The limit is 0x40000000 bytes, the same figure commands 11 and 12 report below; one byte
    // more is refused with 0x3C02, here and when a file is resized.
    EXPECT_EQ(Call(*save, 0, Payload({{8, 0x40000001}}, 16), {"/b.bin"}).result, 0x3C02u);

    IpcContext type = Call(*save, 7, {}, {"a.bin"});
    EXPECT_EQ(type.out, std::vector<uint8_t>({1, 0, 0, 0}));
    type = Call(*save, 7, {}, {"/"});
    EXPECT_EQ(type.out, std::vector<uint8_t>({0, 0, 0, 0}));
    type = Call(*save, 7, {}, {"/nope"});
    EXPECT_EQ(type.result, 0x202u);
    EXPECT_TRUE(type.out.empty());

    EXPECT_EQ(OutU64(Call(*save, 11, {}, {"/"})), 0x40000000u);
    EXPECT_EQ(OutU64(Call(*save, 12, {}, {"/"})), 0x40000000u);
    EXPECT_EQ(Call(*save, 14, {}, {"/a.bin"}).out, std::vector<uint8_t>(32, 0));
    EXPECT_EQ(Call(*save, 14, {}, {"/nope"}).result, 0x202u);

    IpcContext opened = Call(*save, 8, Payload({{0, 2}}, 4), {"/a.bin"});
    ASSERT_EQ(opened.out_objects.size(), 1u);
    auto file = opened.out_objects[0];
    EXPECT_EQ(file->name, "fsp:IFile(a.bin)");
    const uint64_t text = bench->Put(std::string("0123456789"));
    // The write starts at offset 200 in a file of 100 bytes, so it also has to extend the file:
    // 200 + 10 gives the size of 210 expected next.
    IpcContext write = MakeContext(1, Payload({{8, 200}, {16, 10}}, 24));
    write.a.push_back({text, 10});
    file->Handle(write);
    EXPECT_EQ(write.result, 0u);
    EXPECT_EQ(OutU64(Call(*file, 4)), 210u);
    const uint64_t small = bench->Reserve(40);
    // The request for 100 bytes is cut to 40, which is both the buffer's size and what is left of
    // the file, 210 - 170. The text written at 200 therefore begins at byte 30 of the buffer.
    IpcContext read = Call(*file, 0, Payload({{8, 170}, {16, 100}}, 24), {}, {{small, 40}});
    EXPECT_EQ(OutU64(read), 40u);
    const auto bytes = bench->Read(small, 40);
    EXPECT_EQ(std::string(bytes.begin() + 30, bytes.end()), "0123456789");
    EXPECT_EQ(OutU64(Call(*file, 0, Payload({{8, 5000}, {16, 10}}, 24), {}, {{small, 40}})), 0u);
    EXPECT_EQ(OutU64(Call(*file, 0, Payload({{8, 0}, {16, 10}}, 16), {}, {{small, 40}})), 0u); // no size field
    EXPECT_EQ(Call(*file, 3, Payload({{0, 0x40000001}}, 8)).result, 0x3C02u);
    EXPECT_EQ(Call(*file, 3, Payload({{0, 4}}, 8)).result, 0u);
    EXPECT_EQ(stdfs::file_size(root + "/a.bin"), 4u);
    EXPECT_EQ(Call(*save, 8, Payload({{0, 1}}, 4), {"/"}).result, 0x202u);
}

TEST_F(FsService, DirectoryReadsWholeRecords) {
    auto save = Mount();
    Call(*save, 2, {}, {"/d"});
    Call(*save, 2, {}, {"/d/sub"});
    Call(*save, 0, Payload({{8, 3}}, 16), {"/d/x"});
    Call(*save, 0, Payload({{8, 4}}, 16), {"/d/y"});
    // The mode is a bit mask: 1 selects the one folder, 2 the two files and 3 all three entries.
    const std::pair<uint32_t, uint64_t> modes[] = {{1, 1}, {2, 2}, {3, 3}};
    for (const auto& [mode, count] : modes) {
        auto dir = Call(*save, 9, Payload({{0, mode}}, 4), {"/d"}).out_objects.at(0);
        EXPECT_EQ(OutU64(Call(*dir, 1)), count) << mode;
    }
    auto dir = Call(*save, 9, Payload({{0, 3}}, 4), {"/d"}).out_objects.at(0);
    EXPECT_EQ(dir->name, "fsp:IDirectory");
    const uint64_t buffer = bench->Reserve(0x310 * 2);
    // A record takes 0x310 (784) bytes, so 783 hold none. Nothing is consumed by this read, since
    // the following ones still return 2, 1 and then 0 entries.
    EXPECT_EQ(OutU64(Call(*dir, 0, {}, {}, {{buffer, 783}})), 0u);
    EXPECT_EQ(OutU64(Call(*dir, 0, {}, {}, {{buffer, 0x310 * 2}})), 2u);
    EXPECT_EQ(OutU64(Call(*dir, 0, {}, {}, {{buffer, 0x310 * 2}})), 1u);
    EXPECT_EQ(OutU64(Call(*dir, 0, {}, {}, {{buffer, 0x310 * 2}})), 0u);
    // The count covers the whole directory and does not shrink as entries are read.
    EXPECT_EQ(OutU64(Call(*dir, 1)), 3u);
    EXPECT_EQ(Call(*save, 9, Payload({{0, 3}}, 4), {"/d/x"}).result, 0x202u);
}

TEST_F(FsService, ReadOnlyMountAcceptsWrites) {
    rt::fs::FspSrv fsp;
    auto save = Call(fsp, 53, std::vector<uint8_t>(72, 0)).out_objects.at(0);
    EXPECT_EQ(Call(*save, 0, Payload({{8, 0}}, 16), {"/w"}).result, 0u);
    auto file = Call(*save, 8, Payload({{0, 4}}, 4), {"/w"}).out_objects.at(0);
    // No pair is given for offset 8, so the write goes to position 0 and grows the empty file to 3
    // bytes.
    IpcContext write = MakeContext(1, Payload({{16, 3}}, 24));
    write.a.push_back({bench->Put(std::string("abc")), 3});
    file->Handle(write);
    EXPECT_EQ(write.result, 0u);
    EXPECT_EQ(OutU64(Call(*file, 4)), 3u);
    EXPECT_EQ(OutU64(Call(fsp, 1005)), 0u);
}

TEST_F(FsService, StopsWithTheirLines) {
    rt::fs::FspSrv fsp;
    auto sd = Call(fsp, 18).out_objects.at(0);
    EXPECT_EQ(sd->name, "fsp:IFileSystem(sdmc)");
    // The statement runs in a child process, so its exit with code 70 leaves this test running.
    // Opening the session succeeded above; it is the first command on it that stops. Parentheses
    // are escaped because the text is a regular expression.
    EXPECT_EXIT(Call(*sd, 0), ::testing::ExitedWithCode(70), "unimplemented command 0 on fsp:IFileSystem\\(sdmc\\)");
    auto save = Mount();
    EXPECT_EXIT(Call(*save, 7, {}, {"/a/../../x"}), ::testing::ExitedWithCode(70),
                "FATAL: fsp:IFileSystem\\(save\\): path /a/../../x leaves the file system");
    unsetenv("RT_ROMFS");
    EXPECT_EXIT(Call(fsp, 200), ::testing::ExitedWithCode(70),
                "set RT_ROMFS to the extracted RomFS directory");
}

TEST_F(FsService, RomFsStorage) {
    const std::string romfs = work + "/romfs";
    stdfs::create_directories(romfs);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the service looks at the folder.
    std::ofstream(romfs + "/a.bin", std::ios::binary) << "hello";
    setenv("RT_ROMFS", romfs.c_str(), 1);
    rt::fs::FspSrv fsp;
    auto storage = Call(fsp, 200).out_objects.at(0);
    EXPECT_EQ(storage->name, "fsp:IStorage(romfs)");
    EXPECT_EQ(OutU64(Call(*storage, 4)), 0x260u);
    const uint64_t buffer = bench->Reserve(16);
    // The range 0x1FE to 0x207 straddles the start of the file data at 0x200: two bytes before it,
    // then "hello" from index 2. Unlike a file read, this command returns no byte count.
    IpcContext read = Call(*storage, 0, Payload({{0, 0x1FE}, {8, 10}}, 16), {}, {{buffer, 16}});
    EXPECT_TRUE(read.out.empty());
    const auto bytes = bench->Read(buffer, 10);
    EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 7), "hello");
    EXPECT_EQ(bytes[0], 0);
    // A request larger than the buffer, 17 bytes into 16, stops the program here instead of being
    // shortened as IFile's read is.
    EXPECT_EXIT(Call(*storage, 0, Payload({{0, 0}, {8, 17}}, 16), {}, {{buffer, 16}}), ::testing::ExitedWithCode(70),
                "FATAL: IStorage::Read of 0x11 bytes into a 0x10-byte buffer");
}

} // namespace
