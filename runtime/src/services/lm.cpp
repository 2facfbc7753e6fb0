// The log service "lm": the game's log packets become runtime log lines,
// one per packet that carries text.
#include "services/lm.h"

#include <optional>

#include "rt.h"
#include "ipc/service.h"
#include "kernel/svc.h"

namespace rt {
namespace {

constexpr size_t kHeaderSize = 24;
constexpr size_t kSeverityOffset = 18;
constexpr uint8_t kTextKey = 2;
constexpr uint8_t kFunctionKey = 5;

// Reads an unsigned LEB128 number at *position and moves past it. A number
// cut short by the end of the packet keeps the groups read so far; one
// that runs past kMaxLogLengthBytes is malformed (its shift would pass 63).
std::optional<uint64_t> ReadLength(std::span<const uint8_t> packet, size_t* position) {
    uint64_t value = 0;
    for (size_t count = 0; *position < packet.size(); ++count) {
        if (count == kMaxLogLengthBytes) return std::nullopt;
        const uint8_t byte = packet[(*position)++];
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * count);
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

// Guest bytes up to their first NUL, escaped for one log line.
std::string Shown(const std::string& bytes) { return EscapeGuestText(bytes.c_str()); }

} // namespace

std::string LogPacketLine(std::span<const uint8_t> packet) {
    if (packet.size() < kHeaderSize) return {};
    const unsigned severity = packet[kSeverityOffset];
    std::string text, function;
    for (size_t position = kHeaderSize; position < packet.size();) {
        const size_t chunk = position;
        const uint8_t key = packet[position++];
        const std::optional<uint64_t> length = ReadLength(packet, &position);
        if (!length) {
            return "lm   dropped a log packet: the length of the chunk at byte " + std::to_string(chunk) +
                   " runs past " + std::to_string(kMaxLogLengthBytes) + " bytes";
        }
        // The rest of the packet is shorter: this chunk and any after it are dropped.
        if (*length > packet.size() - position) break;
        const char* data = reinterpret_cast<const char*>(packet.data() + position);
        if (key == kTextKey) text.append(data, *length);
        if (key == kFunctionKey) function.assign(data, *length);
        position += *length;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    if (text.empty()) return {};
    const std::string name = function.empty() ? std::string() : " " + Shown(function);
    return "lm   [sev " + std::to_string(severity) + "]" + name + " " + Shown(text);
}

namespace {

class Logger : public Service {
public:
    Logger() : Service("lm:ILogger") {
        Register(0, "Log", [](IpcContext& c) {
            const std::string line = LogPacketLine(c.ReadIn(0));
            if (!line.empty()) Log("%s", line.c_str());
        });
        Stub(1, "SetDestination", 0);
    }
};

class LogService : public Service {
public:
    LogService() : Service("lm") {
        Register(0, "OpenLogger", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<Logger>()); });
    }
};

const bool registered = [] {
    RegisterServiceFactory("lm", [] { return std::make_shared<LogService>(); });
    return true;
}();

} // namespace
} // namespace rt
