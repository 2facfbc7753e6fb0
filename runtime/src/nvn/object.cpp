// Object headers in guest memory and the registry of live host objects.
// The host pointer in a header is guest-writable data: it is used only when
// the registry knows it as a live object of the requested type.
#include "nvn/object.h"

#include <mutex>
#include <unordered_map>

#include "hle/load.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::nvn {

namespace {

struct Live {
    Type type;
    uint64_t address; // where its header was written
};

std::mutex g_live_mu;

// Never destroyed: host objects of objects the game abandons live until the
// process ends, and the registry with them.
std::unordered_map<const Object*, Live>& LiveObjects() {
    static auto* objects = new std::unordered_map<const Object*, Live>;
    return *objects;
}

Header ReadHeader(uint64_t address) {
    Header header{};
    g_mem.Read(address, &header, sizeof header);
    return header;
}

[[noreturn]] void NotInitialized(uint64_t address, Type type, const Header& header) {
    Fatal("nvn: %s is not an initialized NVN%s (header 0x%08x, type %u)", Describe(address).c_str(), TypeName(type),
          header.magic, header.type);
}

bool NamesObject(const Header& header, Type type) {
    return header.magic == kHeaderMagic && header.type == static_cast<uint32_t>(type) && header.host != 0;
}

// The header's object when it is live and was made at this address.
Object* Checked(uint64_t address, Type type, const Header& header) {
    Object* object = reinterpret_cast<Object*>(header.host);
    uint64_t origin = 0;
    {
        std::lock_guard lock(g_live_mu);
        const auto it = LiveObjects().find(object);
        if (it == LiveObjects().end() || it->second.type != type) NotInitialized(address, type, header);
        origin = it->second.address;
    }
    if (origin != address || header.self != address) {
        const uint64_t from = origin != address ? origin : header.self;
        Fatal("nvn: the game copied an initialized NVN%s from 0x%llx to 0x%llx; copies are not supported yet",
              TypeName(type), static_cast<unsigned long long>(from), static_cast<unsigned long long>(address));
    }
    return object;
}

} // namespace

Object::~Object() {
    std::lock_guard lock(g_live_mu);
    LiveObjects().erase(this);
}

const char* TypeName(Type type) {
    static const char* const kNames[] = {"?",       "device",      "queue",       "commandBuffer", "memoryPool",
                                         "buffer",  "texture",     "sampler",     "texturePool",   "samplerPool",
                                         "program", "sync",        "event",       "window"};
    const uint32_t number = static_cast<uint32_t>(type);
    return number < std::size(kNames) ? kNames[number] : "?";
}

void PutHeader(uint64_t address, Type type, Object* object) {
    const Header header{object != nullptr ? kHeaderMagic : 0, static_cast<uint32_t>(type), address,
                        reinterpret_cast<uint64_t>(object)};
    g_mem.Write(address, &header, sizeof header);
    if (object != nullptr) {
        std::lock_guard lock(g_live_mu);
        LiveObjects()[object] = Live{type, address};
    }
}

Object* ObjectOf(uint64_t address, Type type) {
    const Header header = ReadHeader(address);
    if (!NamesObject(header, type)) NotInitialized(address, type, header);
    return Checked(address, type, header);
}

Object* InitializedAt(uint64_t address, Type type) {
    const Header header = ReadHeader(address);
    if (!NamesObject(header, type) || header.self != address) return nullptr;
    Object* object = reinterpret_cast<Object*>(header.host);
    std::lock_guard lock(g_live_mu);
    const auto it = LiveObjects().find(object);
    const bool made_here = it != LiveObjects().end() && it->second.type == type && it->second.address == address;
    return made_here ? object : nullptr;
}

Object* FindObject(uint64_t address, Type type) {
    const Header header = ReadHeader(address);
    if (!NamesObject(header, type)) return nullptr;
    return Checked(address, type, header);
}

} // namespace rt::nvn
