/*
 * Passes guest offsets and sizes to positional calls on one host file, checking ranges first.
 * Growth asks the SaveTree before the host file changes, so a refusal leaves the file as it was. A
 * failed host write or resize stops the run instead of returning a result.
 */
#include "services/fs/save_file.h"

#include <algorithm>
#include <limits>

#include "rt.h"

namespace rt::fs {

uint64_t SaveFile::Read(uint64_t offset, void* out, uint64_t size) {
    constexpr auto kLargestOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // Subtracting from the limit cannot wrap, since size is already known to be within it.
    if (size == 0 || size > kLargestOffset || offset > kLargestOffset - size) {
        return 0; // no host file reaches that far
    }
    const int64_t got = file_.ReadAt(out, size, static_cast<int64_t>(offset));
    return got < 0 ? 0 : static_cast<uint64_t>(got);
}

uint32_t SaveFile::Write(uint64_t offset, const void* data, uint64_t size) {
    if (size == 0) {
        return 0;
    }
    if (offset > kSaveSpaceSize || size > kSaveSpaceSize - offset) {
        return kResultUsableSpaceNotEnough;
    }
    const uint64_t old_size = Size();
    // Writing 10 bytes at offset 0 of a 100-byte file asks for 100 to 100, which needs no space.
    if (!tree_->MayGrow(old_size, std::max(old_size, offset + size))) {
        return kResultUsableSpaceNotEnough;
    }
    if (file_.WriteAt(data, size, static_cast<int64_t>(offset)) != static_cast<int64_t>(size)) {
        Fatal("%s: host write of 0x%llx bytes failed", name_.c_str(), static_cast<unsigned long long>(size));
    }
    return 0;
}

uint32_t SaveFile::SetSize(uint64_t size) {
    if (!tree_->MayGrow(Size(), size)) {
        return kResultUsableSpaceNotEnough;
    }
    if (!file_.SetSize(static_cast<int64_t>(size))) {
        Fatal("%s: SetSize failed", name_.c_str());
    }
    return 0;
}

uint64_t SaveFile::Size() {
    const int64_t size = file_.Size();
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

} // namespace rt::fs
