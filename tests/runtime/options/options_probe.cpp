// Runs a sequence of player-option and resolution calls given on the
// command line and prints one line per result:
//   get NAME        "NAME=<value>" or "NAME=(null)"
//   source NAME     "NAME from <source>"
//   saved NAME      "NAME saved <value>"
//   save NAME VALUE stores the value
//   write           "write 1" or "write 0"
//   logall          logs the options line (on standard error)
//   paths           "user <UserDir>" and "settings <SettingsPath>"
//   choose HEIGHT   chooses the resolution, prints "scale n s w h f", logs the line
//   keep NAME       Get, then sets the variable to another value many times
//                   and checks the first text is unchanged: "kept <value>"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env.h"
#include "options.h"
#include "resolution.h"
#include "rt.h"

namespace {

const char* Text(const char* value) { return value != nullptr ? value : "(null)"; }

void Keep(const char* name) {
    const char* first = rt::options::Get(name);
    const std::string copy = Text(first);
    for (int i = 0; i < 1000; ++i) {
        rt::env::Set(name, i % 2 == 0 ? "off" : "on");
        rt::env::Set(("RT_PROBE_FILLER_" + std::to_string(i)).c_str(), std::string(64, 'x'));
        rt::options::Get(name);
    }
    std::printf("kept %s\n", copy == Text(first) ? first : "(changed)");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : "";
        if (command == "get") {
            std::printf("%s=%s\n", arg, Text(rt::options::Get(arg)));
            ++i;
        } else if (command == "source") {
            std::printf("%s from %s\n", arg, rt::options::Source(arg));
            ++i;
        } else if (command == "saved") {
            std::printf("%s saved %s\n", arg, rt::options::Saved(arg).c_str());
            ++i;
        } else if (command == "save") {
            rt::options::Save(arg, i + 2 < argc ? argv[i + 2] : "");
            i += 2;
        } else if (command == "write") {
            std::printf("write %d\n", rt::options::Write() ? 1 : 0);
        } else if (command == "logall") {
            rt::options::LogAll(std::strcmp(arg, "-") == 0 ? nullptr : arg);
            ++i;
        } else if (command == "paths") {
            std::printf("user %s\nsettings %s\n", rt::options::UserDir().c_str(), rt::options::SettingsPath().c_str());
        } else if (command == "choose") {
            rt::resolution::Choose(std::atoi(arg));
            const rt::resolution::Scale s = rt::resolution::Get();
            std::printf("scale %u %u %u %u %g\n", s.numerator, s.shift, s.width, s.height, static_cast<double>(s.scale));
            rt::resolution::LogChoice();
            ++i;
        } else if (command == "keep") {
            Keep(arg);
            ++i;
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    std::fflush(stderr);
    return 0;
}
