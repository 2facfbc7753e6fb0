// Owner of one dynamically loaded library. Stands in for the common
// layer's dynamic-library class until that lands; it offers the same
// operations, so callers do not change when it is swapped.
#pragma once

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <utility>

namespace Common {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(const char* filename) { Open(filename); }
    ~DynamicLibrary() { Close(); }

    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& rhs) noexcept : handle{std::exchange(rhs.handle, nullptr)} {}
    DynamicLibrary& operator=(DynamicLibrary&& rhs) noexcept {
        Close();
        handle = std::exchange(rhs.handle, nullptr);
        return *this;
    }

    // "lib" + name + ".so" with the version numbers that are not negative.
    static std::string GetVersionedFilename(const char* name, int major = -1, int minor = -1) {
        std::string filename = std::string_view{name}.starts_with("lib") ? name
                                                                           : std::string("lib") + name;
        filename += ".so";
        if (major >= 0) {
            filename += "." + std::to_string(major);
            if (minor >= 0) {
                filename += "." + std::to_string(minor);
            }
        }
        return filename;
    }

    // Opens with immediate binding; a handle held before is not closed.
    bool Open(const char* filename) {
        handle = dlopen(filename, RTLD_NOW);
        return handle != nullptr;
    }

    void Close() {
        if (handle) {
            dlclose(handle);
            handle = nullptr;
        }
    }

    bool IsOpen() const { return handle != nullptr; }

    // Null when the library is not open: dlsym with a null handle would
    // search every loaded library instead.
    void* GetSymbolAddress(const char* name) const {
        return handle ? dlsym(handle, name) : nullptr;
    }

    template <typename T>
    bool GetSymbol(const char* name, T* ptr) const {
        *ptr = reinterpret_cast<T>(GetSymbolAddress(name));
        return *ptr != nullptr;
    }

private:
    void* handle = nullptr;
};

} // namespace Common
