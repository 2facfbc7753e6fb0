// NVN textures: the host object behind each initialised guest texture and
// what the rest of the layer reads of it.
#pragma once

#include <cstdint>
#include <vector>

#include "nvn/object.h"
#include "nvn/objects/texture_layout.h"

namespace rt::nvn {

class Texture final : public Object {
public:
    uint64_t address = 0;
    TextureState state{};
    uint64_t debug_id = 0;
};

// A copy of the state of the initialised texture at that guest address
// (stops the run when there is none). The copy is taken under the lock that
// finalisation takes, so a texture finalised on another thread is never
// read after it is freed.
TextureState TextureStateOf(uint64_t address);

// The storage addresses of all live textures, ascending (duplicates kept).
std::vector<uint64_t> LiveTextureAddresses();

} // namespace rt::nvn
