/*
 * Checks how DynamicLibrary builds file names, opens a library, looks up symbols and passes its
 * handle on in a move. The tests load the real Vulkan loader, so libvulkan.so.1 must be installed,
 * and one of them runs nm through the shell to confirm the symbol independently. A lookup without
 * an open library must give null.
 */
#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/dynamic_library.h"

namespace {

using Common::DynamicLibrary;

TEST(DynamicLibrary, FileNames) {
    struct Case {
        const char* name;
        int major;
        int minor;
        const char* expected;
    };
    // A negative number is left out, and a minor version counts only after a major one, so -1 and
    // 4 give plain "libfoo.so". Zero is a real version. The prefix is added unless the name
    // already starts with "lib"; "li" is too short and becomes "libli".
    const Case cases[] = {
        {"vulkan", 1, -1, "libvulkan.so.1"},
        {"libfoo", -1, 4, "libfoo.so"},
        {"bar", 2, 3, "libbar.so.2.3"},
        {"li", 0, 0, "libli.so.0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DynamicLibrary::GetVersionedFilename(c.name, c.major, c.minor), c.expected);
    }
    EXPECT_EQ(DynamicLibrary::GetUnprefixedFilename("bar"), "bar.so");
}

// The loader finds the Vulkan loader's entry, and `nm -D` on the same file
// lists it as a defined function.
TEST(DynamicLibrary, OpensTheVulkanLoaderAndFindsItsEntry) {
    DynamicLibrary library{DynamicLibrary::GetVersionedFilename("vulkan", 1).c_str()};
    ASSERT_TRUE(library.IsOpen());
    void* const entry = library.GetSymbolAddress("vkGetInstanceProcAddr");
    ASSERT_NE(entry, nullptr);

    Dl_info info{};
    // dladdr returns 0 on failure. It maps the address back to the file it was loaded from, and
    // that path is what nm reads below.
    ASSERT_NE(dladdr(entry, &info), 0);
    ASSERT_STREQ(info.dli_sname, "vkGetInstanceProcAddr");
    const std::string command = "nm -D --defined-only " + std::string(info.dli_fname);
    FILE* const nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    bool listed = false;
    while (std::fgets(line, sizeof(line), nm) != nullptr) {
        // nm prints address, type and name, with T for a global symbol in the code section.
        // Matching from the type to the line end keeps longer names from counting.
        listed |= std::string(line).ends_with(" T vkGetInstanceProcAddr\n");
    }
    pclose(nm);
    EXPECT_TRUE(listed) << command;
    EXPECT_EQ(library.GetSymbolAddress("vkNoSuchEntryPoint"), nullptr);
}

TEST(DynamicLibrary, AMissingLibraryFindsNoSymbolAtAll) {
    DynamicLibrary library{"libnope.so"};
    EXPECT_FALSE(library.IsOpen());
    // Symbols every process has: the loader must not be asked with a null
    // handle, which would search the whole process.
    EXPECT_EQ(library.GetSymbolAddress("malloc"), nullptr);
    EXPECT_EQ(library.GetSymbolAddress("dlopen"), nullptr);
    EXPECT_FALSE(library.Open("libnope.so"));
    // An object that was never given a library must refuse in the same way as one whose open
    // failed.
    EXPECT_EQ(DynamicLibrary{}.GetSymbolAddress("malloc"), nullptr);
}

TEST(DynamicLibrary, MovesAndCloseHandOverTheHandle) {
    DynamicLibrary first{"libvulkan.so.1"};
    ASSERT_TRUE(first.IsOpen());
    DynamicLibrary second{std::move(first)};
    EXPECT_FALSE(first.IsOpen());
    // The lookup succeeds only if the move passed the handle on without closing it.
    EXPECT_NE(second.GetSymbolAddress("vkGetInstanceProcAddr"), nullptr);
    DynamicLibrary third;
    third = std::move(second);
    EXPECT_TRUE(third.IsOpen());
    third.Close();
    EXPECT_FALSE(third.IsOpen());
    EXPECT_EQ(third.GetSymbolAddress("vkGetInstanceProcAddr"), nullptr);
}

} // namespace
