// GoogleTest's main for the programs whose cases each need a process of
// their own (zunt_gtest_one_process_per_case in tests/CMakeLists.txt). With
// ZUNT_GTEST_CASE_PROCESSES=1 every case the filter names runs in a child
// forked from this process before any case ran: each starts from the state a
// fresh start gives, without paying again for the start of a sanitizer build's
// program (the dynamic linker, the sanitizer runtime's set-up), which costs
// more than most of these cases. Without it, the program runs as gtest_main.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::set<std::string> RegisteredCases() {
    std::set<std::string> cases;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            cases.insert(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
        }
    }
    return cases;
}

// The cases of a filter that names each one (gtest_batch.py's), or an empty
// list with the reason in `error`.
std::vector<std::string> NamedCases(const std::string& filter, std::string& error) {
    const std::set<std::string> registered = RegisteredCases();
    std::vector<std::string> cases;
    std::istringstream in(filter);
    for (std::string name; std::getline(in, name, ':');) {
        if (registered.count(name) == 0) {
            error = "the filter's '" + name + "' is not the full name of one case";
            return {};
        }
        cases.push_back(name);
    }
    if (cases.empty()) error = "the filter names no case";
    return cases;
}

int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// Runs one case in a child; returns the child's exit code, or 128 plus the
// signal that ended it.
int RunInChild(const std::string& name) {
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::printf("case_process_main: fork failed for %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        // A parent stopped for a timeout takes its case with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        GTEST_FLAG_SET(filter, name);
        std::exit(RUN_ALL_TESTS());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::printf("case_process_main: waiting for %s failed: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // gtest_batch.py reads these lines (CHILD_ENDED).
    if (WIFSIGNALED(status)) {
        std::printf("case_process_main: the process of %s was ended by signal %d (%s)\n", name.c_str(),
                    WTERMSIG(status), strsignal(WTERMSIG(status)));
        std::fflush(stdout);
        return 128 + WTERMSIG(status);
    }
    if (WEXITSTATUS(status) != 0) {
        std::printf("case_process_main: the process of %s exited with code %d\n", name.c_str(),
                    WEXITSTATUS(status));
        std::fflush(stdout);
    }
    return WEXITSTATUS(status);
}

int RunEachCaseInAChild() {
    std::string error;
    const std::vector<std::string> cases = NamedCases(GTEST_FLAG_GET(filter), error);
    if (cases.empty()) {
        std::printf("case_process_main: %s (ZUNT_GTEST_CASE_PROCESSES needs --gtest_filter=A.a:B.b...)\n",
                    error.c_str());
        return 1;
    }
    // fork copies only the calling thread.
    if (const int threads = ThreadCount(); threads != 1) {
        std::printf("case_process_main: the program runs %d threads before its first case; its cases cannot "
                    "be forked\n",
                    threads);
        return 1;
    }
    int result = 0;
    for (const std::string& name : cases) {
        const int code = RunInChild(name);
        if (result == 0) result = code;
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const char* const forked = std::getenv("ZUNT_GTEST_CASE_PROCESSES");
    const bool each_in_a_child = forked != nullptr && std::strcmp(forked, "1") == 0;
    // The cases and the programs they start see the environment of a plain start.
    unsetenv("ZUNT_GTEST_CASE_PROCESSES");
    testing::InitGoogleTest(&argc, argv);
    if (!each_in_a_child) return RUN_ALL_TESTS();
    return RunEachCaseInAChild();
}
