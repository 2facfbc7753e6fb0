#include "common/dynamic_library.h"

#include <string_view>
#include <utility>

#include <dlfcn.h>
#include <fmt/format.h>

namespace Common {

DynamicLibrary::DynamicLibrary() = default;

DynamicLibrary::DynamicLibrary(const char* filename) {
    void(Open(filename));
}

DynamicLibrary::DynamicLibrary(void* handle_) : handle{handle_} {}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle{std::exchange(other.handle, nullptr)} {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

std::string DynamicLibrary::GetUnprefixedFilename(const char* filename) {
    return fmt::format("{}.so", filename);
}

std::string DynamicLibrary::GetVersionedFilename(const char* libname, int major, int minor) {
    const char* const prefix = std::string_view{libname}.starts_with("lib") ? "" : "lib";
    if (major < 0) {
        return fmt::format("{}{}.so", prefix, libname);
    }
    if (minor < 0) {
        return fmt::format("{}{}.so.{}", prefix, libname, major);
    }
    return fmt::format("{}{}.so.{}.{}", prefix, libname, major, minor);
}

bool DynamicLibrary::Open(const char* filename) {
    void* const opened = dlopen(filename, RTLD_NOW);
    // The previous library is released rather than leaked.
    Close();
    handle = opened;
    return handle != nullptr;
}

void DynamicLibrary::Close() {
    if (handle == nullptr) {
        return;
    }
    dlclose(handle);
    handle = nullptr;
}

void* DynamicLibrary::GetSymbolAddress(const char* name) const {
    if (handle == nullptr) {
        return nullptr;
    }
    return dlsym(handle, name);
}

} // namespace Common
