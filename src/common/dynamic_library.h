// Owner of one shared object opened through the system's loader.
#pragma once

#include <string>

namespace Common {

class DynamicLibrary {
public:
    DynamicLibrary();
    // Opens the file at once; IsOpen tells whether that worked.
    explicit DynamicLibrary(const char* filename);
    // Adopts a handle from the loader.
    explicit DynamicLibrary(void* handle);
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    ~DynamicLibrary();

    // "name.so".
    [[nodiscard]] static std::string GetUnprefixedFilename(const char* filename);
    // "lib" (unless the name starts with it) + name + ".so", then ".major"
    // when major >= 0 and ".minor" when minor >= 0 too.
    [[nodiscard]] static std::string GetVersionedFilename(const char* libname, int major = -1,
                                                          int minor = -1);

    [[nodiscard]] bool IsOpen() const {
        return handle != nullptr;
    }
    bool Open(const char* filename);
    void Close();

    // Null when the symbol is missing or no library is open: a null handle
    // would make the loader search every library of the process.
    [[nodiscard]] void* GetSymbolAddress(const char* name) const;

    template <typename T>
    bool GetSymbol(const char* name, T* ptr) const {
        *ptr = reinterpret_cast<T>(GetSymbolAddress(name));
        return *ptr != nullptr;
    }

private:
    void* handle = nullptr;
};

} // namespace Common
