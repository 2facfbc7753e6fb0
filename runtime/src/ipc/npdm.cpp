/*
 * Reads a title's NPDM file into a program id and a list of service names, and answers whether a
 * service name is on that list. TitleNpdm runs the load once, on first use, and the other queries
 * about the title go through its cached result. Parsing works on a byte span and reports errors by
 * value, while LoadNpdm turns those errors into a fatal stop. The restricts flag separates a
 * parsed file from the default object that allows everything.
 */
#include "ipc/npdm.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "env.h"
#include "rt.h"

namespace rt {
namespace {

constexpr uint32_t kMetaMagic = 0x4154454D; // "META"
constexpr uint32_t kAci0Magic = 0x30494341; // "ACI0"
constexpr uint64_t kMinimumSize = 128;
constexpr uint64_t kAci0Offset = 0x70;
constexpr uint64_t kAci0MinimumSize = 64;
constexpr uint8_t kServerEntry = 0x80;

template <typename T>
T Read(std::span<const uint8_t> file, uint64_t offset) {
    // memcpy makes unaligned offsets legal. There is no bounds check here, so callers compare the
    // file size with the offset first.
    T value;
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

// The names of the service access list; entries naming services the title
// provides itself are skipped.
std::vector<std::string> ReadServiceList(std::span<const uint8_t> file, uint64_t start, uint64_t size) {
    std::vector<std::string> names;
    for (uint64_t at = start, consumed = 0; at < file.size() && consumed < size;) {
        const uint8_t control = file[at];
        // The low three bits hold the name length less one: control byte 0x05 is followed by 6
        // name bytes, and the entry takes 7 bytes in all.
        const uint64_t length = (control & 7) + 1;
        if ((control & kServerEntry) == 0) {
            // The loop condition keeps at below file.size(), so the subtraction cannot wrap. A
            // name cut off by the end of the file is dropped and ends the list.
            if (length > file.size() - at - 1) break;
            names.emplace_back(reinterpret_cast<const char*>(file.data() + at + 1), length);
        }
        // Skipped entries advance by the same amount; otherwise their name bytes would be read as
        // control bytes.
        at += length + 1;
        consumed += length + 1;
    }
    return names;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which ParseNpdm then reports as
    // kNotNpdm.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

bool Npdm::MayAccessService(const std::string& name) const {
    if (!restricts) return true;
    for (const std::string& entry : services) {
        if (entry == name) return true;
        // The text before the '*' is compared as a prefix: "ab*" admits "ab" and "abc", and a lone
        // "*" admits every name.
        if (!entry.empty() && entry.back() == '*' &&
            std::string_view(name).starts_with(std::string_view(entry).substr(0, entry.size() - 1))) {
            return true;
        }
    }
    return false;
}

std::optional<Npdm> ParseNpdm(std::span<const uint8_t> file, NpdmError* error) {
    if (file.size() < kMinimumSize || Read<uint32_t>(file, 0) != kMetaMagic) {
        *error = NpdmError::kNotNpdm;
        return std::nullopt;
    }
    const uint64_t aci0 = Read<uint32_t>(file, kAci0Offset);
    // The offset is a 32-bit value widened to 64 bits, so this sum cannot wrap. The 64 bytes it
    // guarantees cover the fixed fields read below, the last of which ends at 0x30.
    if (file.size() < aci0 + kAci0MinimumSize || Read<uint32_t>(file, aci0) != kAci0Magic) {
        *error = NpdmError::kNoAci0;
        return std::nullopt;
    }
    Npdm npdm;
    npdm.restricts = true;
    npdm.program_id = Read<uint64_t>(file, aci0 + 0x10);
    const uint64_t list_start = aci0 + Read<uint32_t>(file, aci0 + 0x28);
    npdm.services = ReadServiceList(file, list_start, Read<uint32_t>(file, aci0 + 0x2C));
    return npdm;
}

Npdm LoadNpdm(const std::string& path) {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    NpdmError error{};
    const std::optional<Npdm> npdm = ParseNpdm(file, &error);
    // Both branches must end in Fatal, because the optional is dereferenced right after them.
    if (!npdm) {
        if (error == NpdmError::kNotNpdm) Fatal("RT_NPDM: %s is not an NPDM", path.c_str());
        Fatal("RT_NPDM: no ACI0");
    }
    Log("npdm program id %016llx, %zu services allowed", static_cast<unsigned long long>(npdm->program_id),
        npdm->services.size());
    return *npdm;
}

const Npdm& TitleNpdm() {
    // Initialisation of a local static runs once even when several threads arrive together, and
    // the returned reference stays valid afterwards.
    static const Npdm npdm = [] {
        const std::string path = env::Text("RT_NPDM");
        return path.empty() ? Npdm{} : LoadNpdm(path);
    }();
    return npdm;
}

// The choice rests on restricts and not on the id, so a loaded file whose program id is 0 still
// reports 0.
uint64_t ApplicationId() { return TitleNpdm().restricts ? TitleNpdm().program_id : kDefaultApplicationId; }

} // namespace rt
