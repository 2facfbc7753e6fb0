// The header the layer writes at the start of every NVN object it
// initialises in guest memory, and the host objects it ties to them.
#pragma once

#include <cstdint>

namespace rt::nvn {

enum class Type : uint32_t {
    device = 1,
    queue = 2,
    commandBuffer = 3,
    memoryPool = 4,
    buffer = 5,
    texture = 6,
    sampler = 7,
    texturePool = 8,
    samplerPool = 9,
    program = 10,
    sync = 11,
    event = 12,
    window = 13,
};

inline constexpr uint32_t kHeaderMagic = 0x4C4E564E; // "NVNL"
inline constexpr uint64_t kHeaderSize = 24;

struct Header {
    uint32_t magic;
    uint32_t type;
    uint64_t self;
    uint64_t host;
};
static_assert(sizeof(Header) == kHeaderSize);

// The common base of the host objects. A live object is known to the
// layer's registry from PutHeader until its destruction, so a header whose
// host pointer names no live object of its type is never trusted.
class Object {
public:
    Object() = default;
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

// "device", "memoryPool", ...; "?" for numbers outside 1 to 13.
const char* TypeName(Type type);

// Writes the whole header at the address: magic (0 for a null object),
// type, the address itself and the object. A non-null object becomes the
// live object of that type at that address.
void PutHeader(uint64_t address, Type type, Object* object);

// The live host object of an initialised object of that type; stops the
// run on anything else (never initialised, finalised, wrong type, copied,
// forged).
Object* ObjectOf(uint64_t address, Type type);

// The same, but null when the header names no initialised object of that
// type (magic, type or host pointer not matching).
Object* FindObject(uint64_t address, Type type);

// The live object that an initialisation at this address made, while the
// header there still names it; null for anything else (never initialised,
// finalised, copied, forged), without stopping the run. Initialising again
// without Finalize ends that object.
Object* InitializedAt(uint64_t address, Type type);

template <typename T>
T* As(uint64_t address, Type type) {
    return static_cast<T*>(ObjectOf(address, type));
}

} // namespace rt::nvn
