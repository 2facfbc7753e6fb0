/*
 * Runs the external SPIR-V programs by way of temporary files: the input is written to one, the
 * program is started with its path, and its messages come back through a log file. The three
 * public functions differ in arguments and share Run, which starts the program and waits for it. A
 * program that rejects its input is reported through its exit code and text, while a temporary
 * file that cannot be created or a program that cannot be started throws. The temporary files last
 * until their owners leave scope, so results are read before returning.
 */
#include "spirv_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace ShaderTest {

namespace {

// A file in the temporary folder, removed when it goes out of scope.
class TempFile {
public:
    explicit TempFile(const char* suffix) {
        const char* dir = std::getenv("TMPDIR");
        // mkstemps needs the six X's directly before the suffix and overwrites them in place, so
        // path holds the real name afterwards. An unset or empty TMPDIR means /tmp.
        path = std::string(dir && *dir ? dir : "/tmp") + "/shader-test-XXXXXX" + suffix;
        const int fd = mkstemps(path.data(), static_cast<int>(std::string_view{suffix}.size()));
        if (fd < 0) {
            throw std::runtime_error("cannot create a temporary file in " + path);
        }
        // Only the name is needed, since the file is reopened by path.
        close(fd);
    }
    ~TempFile() {
        unlink(path.c_str());
    }
    // A copy would unlink the same path a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string path;
};

void WriteBytes(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program without a shell, its output and errors going to one file.
ToolResult Run(std::vector<std::string> args) {
    TempFile log(".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log already exists, so there is no O_CREAT and the mode of 0 has no effect.
    posix_spawn_file_actions_addopen(&actions, 1, log.path.c_str(), O_WRONLY | O_TRUNC, 0);
    // This must follow the open: descriptor 2 becomes a duplicate of the new descriptor 1, sharing
    // its file offset, so the two streams do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // The pointers refer to the strings in args, which must stay unchanged until the spawn.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolResult result;
    // A program ended by a signal has no exit code and gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = ReadBytes(log.path);
    return result;
}

}  // namespace

ToolResult Validate(std::span<const std::uint32_t> words, const std::string& target_env,
                    const std::vector<std::string>& options) {
    TempFile module(".spv");
    WriteBytes(module.path, words.data(), words.size_bytes());
    std::vector<std::string> args{SPIRV_VAL, "--target-env", target_env};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(module.path);
    return Run(std::move(args));
}

ToolResult Disassemble(std::span<const std::uint32_t> words) {
    TempFile module(".spv");
    WriteBytes(module.path, words.data(), words.size_bytes());
    return Run({SPIRV_DIS, "--raw-id", "--no-header", "--no-color", module.path});
}

std::vector<std::uint32_t> Assemble(const std::string& text, const std::string& target_env,
                                    std::string* diagnostics) {
    TempFile source(".spvasm");
    TempFile module(".spv");
    WriteBytes(source.path, text.data(), text.size());
    const ToolResult result = Run({SPIRV_AS, "--preserve-numeric-ids", "--target-env", target_env,
                                   "-o", module.path, source.path});
    if (diagnostics) {
        *diagnostics = result.output;
    }
    if (result.exit_code != 0) {
        return {};
    }
    const std::string bytes = ReadBytes(module.path);
    // Bytes beyond the last whole word are dropped: 22 bytes give 5 words.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(words.size() * 4),
              reinterpret_cast<char*>(words.data()));
    return words;
}

}  // namespace ShaderTest
