// The argument lists of the lifter, the compiler and the linker, and the
// response files made from them.
#include <sys/stat.h>

#include "build/build.h"
#include "build/pipeline.h"

namespace rt::build {
namespace {

// A response-file argument: quoted, with the two characters that the
// compiler driver gives a meaning inside quotes escaped by a backslash.
std::string Quoted(const std::string& argument) {
    // One argument per line: a"b\c becomes "a\"b\\c" with the outer quotes included.
    std::string line = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '\\') {
            line += '\\';
        }
        line += c;
    }
    return line + "\"\n";
}

// One line with the resolved path, the size and the modification time in nanoseconds. A replaced
// tool, or a link pointed at another file, thus changes the text without its content being read. A
// tool that can't be resolved gives a "missing" line, not an error.
std::string Identity(const fs::path& tool) {
    std::error_code error;
    const fs::path resolved = fs::canonical(tool, error);
    struct stat info {};
    if (error || stat(resolved.c_str(), &info) != 0) {
        return Utf8(tool) + " missing\n";
    }
    const long long modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return Utf8(resolved) + " " + std::to_string(info.st_size) + " " + std::to_string(modified) + "\n";
}

std::vector<std::string>& Dispatched() {
    static std::vector<std::string> functions;
    return functions;
}

} // namespace

// Replaces the whole list. It has to be set before a build starts, as LiftFlags reads it on the
// build thread without a lock.
void DispatchThroughRuntime(std::vector<std::string> functions) { Dispatched() = std::move(functions); }

std::vector<std::string> LiftFlags() {
    std::vector<std::string> flags = {"--trace-pc=func"};
    for (const std::string& function : Dispatched()) {
        // One pair of arguments for each function, in the order given.
        flags.insert(flags.end(), {"--dispatch", function});
    }
    return flags;
}

std::vector<std::string> HostCpuFlags() {
    // The lifted code's fused operations become single instructions only
    // with FMA; AVX2 comes with it on every processor that has both.
    if (__builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2")) {
        // Objects built with these flags run only on processors that have both features, so the
        // flags depend on the machine that builds.
        return {"-mavx2", "-mfma"};
    }
    return {};
}

// The code is compiled without the system's C headers; CompileResponse adds a folder that stands
// in for them. Position-independent code is needed because LinkFlags asks for a shared library,
// and hidden visibility exports only what the sources mark.
std::vector<std::string> CommonFlags() {
    std::vector<std::string> flags = {"-std=c11",
                                      "-w",
                                      "-msse4.2",
                                      "-ffreestanding",
                                      "-nostdlibinc",
                                      "-DNDEBUG",
                                      "-fasynchronous-unwind-tables",
                                      "--target=x86_64-unknown-linux-gnu",
                                      "-fPIC",
                                      "-fvisibility=hidden"};
    for (const std::string& flag : HostCpuFlags()) {
        flags.push_back(flag);
    }
    return flags;
}

std::vector<std::string> LinkFlags(const std::string& output) {
    return {"--target=x86_64-unknown-linux-gnu", "-shared", "-nostdlib", "-fuse-ld=lld", "-o", output};
}

std::string ResponseText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += Quoted(argument);
    }
    return text;
}

fs::path GlueFolder(const Paths& paths) { return fs::path(paths.build) / "src" / "game"; }

// Holds what all the compiles have in common; the parts that differ by source are in
// CompileCommand.
std::string CompileResponse(const Paths& paths) {
    std::vector<std::string> arguments = CommonFlags();
    const fs::path glue = GlueFolder(paths);
    arguments.insert(arguments.end(), {"-isystem", Slashed(glue / "freestanding"), "-I", Slashed(paths.gen), "-I",
                                       Slashed(glue)});
    return ResponseText(arguments);
}

// The flags.rsp file must exist before the command runs. Both outputs get a .tmp ending, so a
// compile that is broken off leaves no partial file under a .o name, and CompileEstimate doesn't
// count it as an object.
std::vector<std::string> CompileCommand(const Tools& tools, const Paths& paths, const fs::path& source,
                                        const std::string& name) {
    const fs::path obj(paths.obj);
    std::vector<std::string> command = {Utf8(tools.clang), "@" + Utf8(obj / "flags.rsp"),
                                        source.filename() == "dudori_runtime.c" ? "-O2" : "-O1"};
    // Only this source has the header forced in, so the other commands don't depend on it.
    if (name == "entry") {
        command.insert(command.end(), {"-include", Utf8(obj / "zr_game_id.h")});
    }
    command.insert(command.end(), {"-MD", "-MF", Utf8(obj / (name + ".d.tmp")), "-c", Utf8(source), "-o",
                                   Utf8(obj / (name + ".o.tmp"))});
    return command;
}

// The objects are listed in the file rather than on the command line, whose length the system
// limits.
std::string LinkResponse(const std::string& output, const std::vector<fs::path>& objects) {
    std::vector<std::string> arguments = LinkFlags(Slashed(output));
    for (const fs::path& object : objects) {
        arguments.push_back(Slashed(object));
    }
    return ResponseText(arguments);
}

std::vector<std::string> LinkCommand(const Tools& tools, const Paths& paths) {
    return {Utf8(tools.clang), "@" + Utf8(fs::path(paths.obj) / "link.rsp")};
}

// Covers the linker as well as the compiler, so a change of either one changes the text.
std::string CompilerIdentity(const Tools& tools) { return Identity(tools.clang) + Identity(tools.lld); }

std::string ToolIdentity(const fs::path& tool) { return Identity(tool); }

} // namespace rt::build
