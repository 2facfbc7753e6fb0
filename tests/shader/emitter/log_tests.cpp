// The flow-test warning reaches the common logger: this test binary supplies
// the logger's entry point itself and records what arrives.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/assert.h"
#include "common/logging/log.h"
#include "shader_compiler/frontend/ir/ir_emitter.h"
#include "shader_compiler/object_pool.h"

namespace {
struct LogEntry {
    Common::Log::Class log_class;
    Common::Log::Level level;
    std::string function;
    std::string message;
};
std::vector<LogEntry> g_entries;
} // namespace

namespace Common::Log {
void FmtLogMessageImpl(Class log_class, Level log_level, const char*, unsigned int,
                       const char* function, fmt::string_view format,
                       const fmt::format_args& args) {
    g_entries.push_back({log_class, log_level, function, fmt::vformat(format, args)});
}
} // namespace Common::Log

// The assertion hooks are this program's too: the common ones stop the common
// logger, which would link its back end beside the entry point above.
void AssertFailSoftImpl() {}
void AssertFatalImpl() {
    std::abort();
}

namespace {

using namespace Shader::IR;

TEST(FlowTestLog, StubbedTestWarnsOncePerCall) {
    Shader::ObjectPool<Inst> pool{16};
    Block block{pool};
    IREmitter ir{block};
    g_entries.clear();
    const U1 first{ir.GetFlowTestResult(FlowTest::FCSM_TR)};
    const U1 second{ir.Condition(Condition{FlowTest::FCSM_TR, Pred::P0})};
    ASSERT_EQ(g_entries.size(), 2U);
    for (const LogEntry& entry : g_entries) {
        EXPECT_EQ(entry.log_class, Common::Log::Class::Shader);
        EXPECT_EQ(entry.level, Common::Log::Level::Warning);
        EXPECT_EQ(entry.function, "GetFlowTest");
        EXPECT_EQ(entry.message, "(STUBBED) FCSM_TR");
    }
    EXPECT_FALSE(first.U1());
    EXPECT_EQ(second.Inst()->Arg(1), Value{false});
}

} // namespace
