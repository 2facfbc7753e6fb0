// Conversions between paths, byte buffers and UTF-8 text, and the string
// functions that validate, join, clean and split paths. On this platform a
// path's bytes are UTF-8 and every conversion copies them unchanged. The
// string functions take both '/' and '\' as separators.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_types.h"

namespace Common::FS {

enum class DirectorySeparator : u32 {
    ForwardSlash = 0,
    BackwardSlash = 1,
};

std::u8string ToU8String(std::string_view utf8_string);
// Bytes up to the first NUL, or the whole buffer when it holds none.
std::u8string BufferToU8String(std::span<const u8> buffer);
// The buffer must hold a NUL byte.
std::u8string_view BufferToU8StringView(std::span<const u8> buffer);
std::string ToUTF8String(std::u8string_view u8_string);
std::string BufferToUTF8String(std::span<const u8> buffer);
std::string_view BufferToUTF8StringView(std::span<const u8> buffer);
std::string PathToUTF8String(const std::filesystem::path& path);

// False, with a logged reason, for an empty path or one of 1024 bytes or
// more.
bool ValidatePath(const std::filesystem::path& path);

// Joins and normalises; a second part starting with a separator is glued
// on as text, not taken as absolute.
std::filesystem::path ConcatPath(const std::filesystem::path& first,
                                 const std::filesystem::path& second);
// ConcatPath, or `base` itself when the result would leave `base`.
std::filesystem::path ConcatPathSafe(const std::filesystem::path& base,
                                     const std::filesystem::path& offset);

bool IsDirSeparator(char character);
bool IsDirSeparator(char8_t character);
std::filesystem::path RemoveTrailingSeparators(const std::filesystem::path& path);
bool IsPathSandboxed(const std::filesystem::path& base, const std::filesystem::path& path);

std::string_view RemoveTrailingSlash(std::string_view path);
std::string SanitizePath(std::string_view path,
                         DirectorySeparator directory_separator = DirectorySeparator::ForwardSlash);
std::string GetParentPath(std::string_view path);
std::string_view GetPathWithoutTop(std::string_view path);
std::vector<std::string_view> SplitPathComponents(std::string_view path);
std::vector<std::string> SplitPathComponentsCopy(std::string_view path);

} // namespace Common::FS
