// Builds the game's renderer-update records byte by byte for the tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "audio_core/renderer/game_records.h"
#include "common/common_types.h"

namespace RendererRecords {

// Appends values and zero padding to a growing byte vector, from which the helpers below assemble
// a splitter section: a header first, then splitter records, then destination records.
class Bytes {
public:
    template <typename T>
    Bytes& Put(const T& value) {
        // Copies the object's raw bytes, padding included, so T must be trivially copyable.
        const auto* p = reinterpret_cast<const u8*>(&value);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
    Bytes& Zeros(size_t count) {
        data.insert(data.end(), count, 0);
        return *this;
    }
    size_t Size() const { return data.size(); }
    std::vector<u8> data;
};

inline void SplitterHeader(Bytes& out, u32 infos, u32 datas) {
    // Three words and 20 zero bytes make a 32-byte header.
    out.Put(ZUNT_SPLITTER_HEADER_MAGIC).Put(infos).Put(datas).Zeros(20);
}

inline void SplitterInfo(Bytes& out, s32 id, std::initializer_list<s32> ids, u32 magic = ZUNT_SPLITTER_INFO_MAGIC) {
    out.Put(magic).Put(id).Put(u32{0x1234}).Put(static_cast<u32>(ids.size()));
    for (const s32 d : ids) {
        out.Put(d);
    }
    // The size varies with the list: 16 + 4 * ids + 12 bytes, so two ids give 36.
    out.Zeros(12);
}

inline ZuntSplitterDataV1 DataV1(s32 id, s32 mix_id, f32 volume, bool in_use) {
    ZuntSplitterDataV1 d{};
    d.magic = ZUNT_SPLITTER_DATA_MAGIC;
    d.id = id;
    for (auto& v : d.mix_volumes) {
        v = volume;
    }
    d.mix_id = mix_id;
    d.in_use = in_use;
    return d;
}

} // namespace RendererRecords
