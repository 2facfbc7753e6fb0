// The fixture game (with its extra function starts) installed as start-up
// installs a game: guest window, module, image with stack and TLS, host
// memory bridge, and the function bridge with a slots.txt saying that the
// data word at 0x8002000 was bound to SumWords. Once per test program.
#pragma once

#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "../sanitizer.h"
#include "hle/hle.h"
#include "hle/image.h"
#include "hle/load.h"
#include "memory/memory.h"

// A named namespace: the set-up runs once for every file of the program.
namespace hle_test {

class InstalledGame : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW();
        static const bool installed = [] {
            rt::g_mem.Init();
            rt::LoadSymbols(FIXTURE_SYMBOLS);
            rt::LoadGame(FIXTURE_MODULE, "fixture-1");
            rt::InstallImage(FIXTURE_IMAGE);
            rt::SetMemoryCallbacks(&rt::g_host_mem);
            const std::string slots = ::testing::TempDir() + "hle_slots.txt";
            std::ofstream(slots) << "2000 1000\n";
            rt::hle::Init(slots);
            return true;
        }();
        ASSERT_TRUE(installed);
    }

    static GuestContext Context() {
        GuestContext context{};
        context.pending_svc = ~0ull;
        context.host_mem = &rt::g_host_mem;
        context.x[31] = rt::kMainStackBase + rt::kMainStackSize - 0x100;
        return context;
    }

    static uint64_t& Guest(uint64_t address) {
        return *reinterpret_cast<uint64_t*>(rt::g_mem.WindowBase() + address);
    }
};

} // namespace hle_test
