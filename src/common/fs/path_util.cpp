/*
 * Text and byte buffers pass through here as they are, without a check for valid UTF-8.
 * ConcatPathSafe joins through ConcatPath and lets IsPathSandboxed judge the normalised result
 * before it is handed out. Joining, cleaning and splitting work on the text alone and never look
 * at the disk. A returned string_view points into the caller's memory, which has to outlive it.
 */
#include "common/fs/path_util.h"

#include <algorithm>

#include "common/logging/log.h"

namespace Common::FS {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxPathLength = 1023;

// std::find gives the end iterator when there is no zero byte, so the result is then the buffer's
// size and never lies past it.
std::size_t NulOrEnd(std::span<const u8> buffer) {
    return static_cast<std::size_t>(std::find(buffer.begin(), buffer.end(), u8{0}) -
                                    buffer.begin());
}

} // namespace

std::u8string ToU8String(std::string_view utf8_string) {
    return std::u8string{utf8_string.begin(), utf8_string.end()};
}

std::u8string BufferToU8String(std::span<const u8> buffer) {
    return std::u8string{buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(NulOrEnd(buffer))};
}

std::u8string_view BufferToU8StringView(std::span<const u8> buffer) {
    return std::u8string_view{reinterpret_cast<const char8_t*>(buffer.data()), NulOrEnd(buffer)};
}

std::string ToUTF8String(std::u8string_view u8_string) {
    return std::string{u8_string.begin(), u8_string.end()};
}

std::string BufferToUTF8String(std::span<const u8> buffer) {
    return std::string{reinterpret_cast<const char*>(buffer.data()), NulOrEnd(buffer)};
}

std::string_view BufferToUTF8StringView(std::span<const u8> buffer) {
    return std::string_view{reinterpret_cast<const char*>(buffer.data()), NulOrEnd(buffer)};
}

std::string PathToUTF8String(const fs::path& path) {
    return path.native();
}

bool ValidatePath(const fs::path& path) {
    if (path.empty()) {
        LOG_ERROR(Common_Filesystem, "Input path is empty, path={}", PathToUTF8String(path));
        return false;
    }
    if (PathToUTF8String(path).size() > MaxPathLength) {
        LOG_ERROR(Common_Filesystem, "Input path is too long, path={}", PathToUTF8String(path));
        return false;
    }
    return true;
}

fs::path ConcatPath(const fs::path& first, const fs::path& second) {
    const std::string& second_text = second.native();
    // operator/ would drop `first` when `second` is absolute, so such a part is appended as text:
    // "/data" and "/save" give "/data/save".
    if (!second_text.empty() && IsDirSeparator(second_text.front())) {
        return fs::path{first.native() + second_text}.lexically_normal();
    }
    return (first / second).lexically_normal();
}

fs::path ConcatPathSafe(const fs::path& base, const fs::path& offset) {
    fs::path concatenated = ConcatPath(base, offset);
    // The join is normalised by now, with ".." parts folded: "/data" and "../etc" have become
    // "/etc", which yields `base`.
    if (!IsPathSandboxed(base, concatenated)) {
        return base;
    }
    return concatenated;
}

bool IsDirSeparator(char character) {
    return character == '/' || character == '\\';
}

bool IsDirSeparator(char8_t character) {
    return character == u8'/' || character == u8'\\';
}

fs::path RemoveTrailingSeparators(const fs::path& path) {
    if (path.empty()) {
        return path;
    }
    std::string text = path.native();
    // Strips a whole run: "/a//" becomes "/a", and a path made of separators alone becomes empty.
    while (!text.empty() && IsDirSeparator(text.back())) {
        text.pop_back();
    }
    return fs::path{text};
}

bool IsPathSandboxed(const fs::path& base, const fs::path& path) {
    const std::string base_text =
        PathToUTF8String(RemoveTrailingSeparators(base.lexically_normal()));
    const std::string path_text =
        PathToUTF8String(RemoveTrailingSeparators(path.lexically_normal()));
    if (path_text.size() == base_text.size()) {
        return path_text == base_text;
    }
    // A matching prefix is not enough: "/a/bc" starts with the base "/a/b", but its byte at index
    // 4 is 'c' and not a separator. The root folder has been stripped to an empty text, so there
    // is no separator left to look for.
    return path_text.size() > base_text.size() && path_text.starts_with(base_text) &&
           (base_text.empty() || IsDirSeparator(path_text[base_text.size()]));
}

std::string_view RemoveTrailingSlash(std::string_view path) {
    if (!path.empty() && IsDirSeparator(path.back())) {
        path.remove_suffix(1);
    }
    return path;
}

std::string SanitizePath(std::string_view path, DirectorySeparator directory_separator) {
    const bool backward = directory_separator == DirectorySeparator::BackwardSlash;
    const char target = backward ? '\\' : '/';
    const char other = backward ? '/' : '\\';
    std::string result;
    result.reserve(path.size());
    // Separators are converted before the repeat check, so mixed runs collapse too: "a\/b/" gives
    // "a/b" with the forward slash as target. With runs already single, removing one trailing
    // separator is enough; a lone separator ends up empty.
    for (char c : path) {
        if (c == other) {
            c = target;
        }
        if (c == target && !result.empty() && result.back() == target) {
            continue;
        }
        result.push_back(c);
    }
    return std::string{RemoveTrailingSlash(result)};
}

std::string GetParentPath(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    // Without a separator the result is npos and substr keeps the whole text: "a/b.txt" gives "a",
    // while "b.txt" gives itself.
    const auto cut = path.find_last_of("/\\");
    return std::string{path.substr(0, cut)};
}

std::string_view GetPathWithoutTop(std::string_view path) {
    if (path.empty()) {
        return path;
    }
    // Leading separators are no component: "/a/b/c" is first cut to "a/b/c", then to "b/c". A
    // single component is returned without its leading separators.
    const auto start = path.find_first_not_of("/\\");
    if (start == std::string_view::npos) {
        return {};
    }
    path.remove_prefix(start);
    const auto separator = path.find_first_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::vector<std::string_view> SplitPathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    while (!path.empty()) {
        const auto separator = path.find_first_of("/\\");
        const std::string_view piece = path.substr(0, separator);
        if (!piece.empty()) {
            components.push_back(piece);
        }
        // npos + 1 wraps to 0, so without this exit the last component would be pushed again
        // forever.
        if (separator == std::string_view::npos) {
            break;
        }
        path.remove_prefix(separator + 1);
    }
    return components;
}

std::vector<std::string> SplitPathComponentsCopy(std::string_view path) {
    const auto views = SplitPathComponents(path);
    return {views.begin(), views.end()};
}

} // namespace Common::FS
