// The title's access list: the services its NPDM file ("main.npdm", named
// by RT_NPDM) allows it to open through the service manager.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rt {

struct Npdm {
    bool restricts = false; // false: every service is allowed
    uint64_t program_id = 0;
    std::vector<std::string> services; // names, or prefixes ending in '*'

    bool MayAccessService(const std::string& name) const;
};

enum class NpdmError { kNotNpdm, kNoAci0 };

// The access list of an NPDM file's bytes, or the reason it has none.
std::optional<Npdm> ParseNpdm(std::span<const uint8_t> file, NpdmError* error);

// Reads and parses the file at path and logs its program id and list
// length; a file that is not a valid NPDM is a fatal stop.
Npdm LoadNpdm(const std::string& path);

// The title's list, loaded on first use from RT_NPDM; without RT_NPDM a
// list that allows everything.
const Npdm& TitleNpdm();

// The application id of a title run without an NPDM.
inline constexpr uint64_t kDefaultApplicationId = 0x0100000000010000;

// The title's application id: the program id of its NPDM, or
// kDefaultApplicationId without RT_NPDM.
uint64_t ApplicationId();

} // namespace rt
