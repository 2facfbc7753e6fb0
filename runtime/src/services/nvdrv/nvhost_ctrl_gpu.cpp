/*
 * Answers a game's questions about the GPU with fixed records and keeps two lists of ZBC clear
 * values, one for colour and one for depth. A typical command reads a record from the input, fills
 * in fields and writes it back to the output; two commands also have an Ioctl3 form that fills the
 * inline output from the same data. The lists live as long as the device object: ZbcSet adds an
 * entry or counts a repeat, and ZbcQuery reads one by index. Both get their list from Table, whose
 * null result they turn into kBadParameter.
 */
#include "services/nvdrv/nvhost_ctrl_gpu.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace rt::nvdrv {
namespace {

constexpr uint32_t kColorType = 1;
constexpr uint32_t kDepthType = 2;
constexpr size_t kGpuCharacteristicsSize = 0xA0;

// Copied to the guest byte for byte, so order and widths are part of the interface. Each field
// needs its default: the const objects declared without an initializer below compile only while
// every member has one.
struct GpuCharacteristics {
    uint32_t arch = 0x120;
    uint32_t impl = 0xB;
    uint32_t rev = 0xA1;
    uint32_t num_gpc = 1;
    uint64_t l2_cache_size = 0x40000;
    uint64_t on_board_video_memory_size = 0;
    uint32_t num_tpc_per_gpc = 2;
    uint32_t bus_type = 0x20;
    uint32_t big_page_size = 0x20000;
    uint32_t compression_page_size = 0x20000;
    uint32_t pde_coverage_bit_count = 0x1B;
    uint32_t available_big_page_sizes = 0x30000;
    uint32_t gpc_mask = 1;
    uint32_t sm_arch_sm_version = 0x503;
    uint32_t sm_arch_spa_version = 0x503;
    uint32_t sm_arch_warp_count = 0x80;
    uint32_t gpu_va_bit_count = 0x28;
    uint32_t reserved = 0;
    uint64_t flags = 0x55;
    uint32_t twod_class = 0x902D;
    uint32_t threed_class = 0xB197;
    uint32_t compute_class = 0xB1C0;
    uint32_t gpfifo_class = 0xB06F;
    uint32_t inline_to_memory_class = 0xA140;
    uint32_t dma_copy_class = 0xB0B5;
    uint32_t max_fbps_count = 1;
    uint32_t fbp_en_mask = 0;
    uint32_t max_ltc_per_fbp = 2;
    uint32_t max_lts_per_ltc = 1;
    uint32_t max_tex_per_tpc = 0;
    uint32_t max_gpc_count = 1;
    uint32_t rop_l2_en_mask_0 = 0x21D70;
    uint32_t rop_l2_en_mask_1 = 0;
    char chipname[8] = {'g', 'm', '2', '0', 'b', 0, 0, 0};
    uint64_t gr_compbit_store_base_hw = 0;
};
static_assert(sizeof(GpuCharacteristics) == kGpuCharacteristicsSize);

// A 16-byte header and the 160-byte block make 176 bytes. The header goes out with these defaults,
// whatever size and address the caller sent.
struct Characteristics {
    uint64_t gpu_characteristics_buf_size = kGpuCharacteristicsSize;
    uint64_t gpu_characteristics_buf_addr = 0xDEADBEEF;
    GpuCharacteristics gc;
};
static_assert(sizeof(Characteristics) == 176);

struct ZbcSetArgs {
    std::array<uint32_t, 4> color_ds;
    std::array<uint32_t, 4> color_l2;
    uint32_t depth;
    uint32_t format;
    uint32_t type;
};
static_assert(sizeof(ZbcSetArgs) == 44);

struct ZbcQueryArgs {
    std::array<uint32_t, 4> color_ds;
    std::array<uint32_t, 4> color_l2;
    uint32_t depth;
    uint32_t references;
    uint32_t format;
    uint32_t type;
    // On the way in this is the index to read, on the way out the number of entries in the table.
    uint32_t index_size;
};
static_assert(sizeof(ZbcQueryArgs) == 52);

struct TpcMasks {
    uint32_t mask_buf_size;
    uint32_t reserved;
    uint64_t mask_buf_addr;
    uint32_t tpc_mask;
    uint32_t reserved2;
};
static_assert(sizeof(TpcMasks) == 24);

struct Constants {
    uint32_t values[10];
};
struct TimeArgs {
    uint64_t time;
    uint64_t reserved;
};

NvResult WriteCharacteristics(IoctlBufs& bufs) {
    const Characteristics record;
    WriteBack(bufs.output, &record, sizeof record);
    return kSuccess;
}

// Writes the record back and answers its TPC mask field.
uint32_t WriteTpcMasks(IoctlBufs& bufs) {
    TpcMasks record = ReadRecord<TpcMasks>(bufs.input);
    // Mask 3 has bits 0 and 1 set, which agrees with the one GPC of two TPCs in
    // GpuCharacteristics. With a buffer size of 0 the caller's own tpc_mask is echoed instead.
    if (record.mask_buf_size != 0) record.tpc_mask = 3;
    WriteBack(bufs.output, &record, sizeof record);
    return record.tpc_mask;
}

// For commands whose answer is a single constant: the value replaces the record, so the input's
// content has no effect.
template <typename T>
NvResult Answer(IoctlBufs& bufs, T value) {
    return Fixed<T>(bufs, [value](T& record) {
        record = value;
        return kSuccess;
    });
}

} // namespace

NvHostCtrlGpu::NvHostCtrlGpu(std::string path)
    : Device(std::move(path)), error_notifier_(NewEvent("ctrl-gpu error notifier")),
      unknown_event_(NewEvent("ctrl-gpu unknown event")) {}

NvResult NvHostCtrlGpu::Ioctl1(uint32_t command, IoctlBufs& bufs) {
    switch (command) {
    case 0x4701: return Answer<uint32_t>(bufs, 1);
    case 0x4702: {
        const Constants record{{0x20, 0x20, 0x400, 0x800, 0x20, 0x20, 0xC0, 0x20, 0x40, 0x10}};
        WriteBack(bufs.output, &record, sizeof record);
        return kSuccess;
    }
    case 0x4703: return ZbcSet(bufs);
    case 0x4704: return ZbcQuery(bufs);
    case 0x4705: return WriteCharacteristics(bufs);
    case 0x4706: WriteTpcMasks(bufs); return kSuccess;
    case 0x4707: return Fixed<uint64_t>(bufs, [](uint64_t&) { return kSuccess; });
    // Gives 0x100000007. The constant must be 64 bits wide, since shifting a 32-bit 1 by 32 is
    // undefined.
    case 0x4714: return Answer<uint64_t>(bufs, 7 | (1ull << 32));
    case 0x4715: return Answer<uint32_t>(bufs, 100);
    case 0x471C: {
        TimeArgs record = ReadRecord<TimeArgs>(bufs.input);
        // The steady clock never runs backwards, but its starting point is arbitrary, so only
        // differences between two answers mean anything. The second word is returned as it came.
        record.time = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
        WriteBack(bufs.output, &record, sizeof record);
        return kSuccess;
    }
    default: Unknown(1, command);
    }
}

NvResult NvHostCtrlGpu::Ioctl3(uint32_t command, IoctlBufs& bufs) {
    switch (command) {
    case 0x4705: {
        WriteCharacteristics(bufs);
        // One characteristics block first, zero blocks after it, whole blocks only.
        if (bufs.inline_output.size() >= kGpuCharacteristicsSize) {
            const GpuCharacteristics block;
            std::memcpy(bufs.inline_output.data(), &block, sizeof block);
        }
        return kSuccess;
    }
    case 0x4706: {
        const uint32_t mask = WriteTpcMasks(bufs);
        // All or nothing: an inline buffer under 4 bytes gets a length of 0 rather than part of
        // the mask.
        WriteBack(bufs.inline_output, &mask, bufs.inline_output.size() < sizeof mask ? 0 : sizeof mask);
        return kSuccess;
    }
    default: Unknown(3, command);
    }
}

std::shared_ptr<KEvent> NvHostCtrlGpu::QueryEvent(uint32_t event_id) {
    if (event_id == 1) return error_notifier_;
    if (event_id == 2) return unknown_event_;
    return Device::QueryEvent(event_id);
}

// The pointer is to a member of this device, and null stands for a type other than 1 or 2.
std::vector<Zbc>* NvHostCtrlGpu::Table(uint32_t type) {
    if (type == kColorType) return &color_zbc_;
    if (type == kDepthType) return &depth_zbc_;
    return nullptr;
}

NvResult NvHostCtrlGpu::ZbcSet(IoctlBufs& bufs) {
    const ZbcSetArgs args = ReadRecord<ZbcSetArgs>(bufs.input);
    std::vector<Zbc>* table = Table(args.type);
    NvResult result = kBadParameter;
    if (table != nullptr) {
        // Fields the type does not use stay zero in the key. A stray depth in a colour request
        // therefore cannot make two equal colours look different to SameValue.
        Zbc key;
        key.format = args.format;
        if (args.type == kColorType) {
            key.color_ds = args.color_ds;
            key.color_l2 = args.color_l2;
        } else {
            key.depth = args.depth;
        }
        const auto found = std::find_if(table->begin(), table->end(), [&](const Zbc& e) { return e.SameValue(key); });
        if (found != table->end()) {
            // Setting the same colour twice leaves one entry with 2 references. Entries are not
            // removed or reordered here, so an index a game has learned stays valid.
            ++found->references;
        } else {
            key.references = 1;
            table->push_back(key);
        }
        result = kSuccess;
    }
    WriteBack(bufs.output, &args, sizeof args);
    return result;
}

NvResult NvHostCtrlGpu::ZbcQuery(IoctlBufs& bufs) {
    ZbcQueryArgs args = ReadRecord<ZbcQueryArgs>(bufs.input);
    const std::vector<Zbc>* table = Table(args.type);
    NvResult result = kBadParameter;
    // The check also covers an empty table, where index 0 already fails. With 3 entries, index 2
    // returns the last one and index_size 3, while index 3 gives kBadParameter and an unchanged
    // record.
    if (table != nullptr && args.index_size < table->size()) {
        const Zbc& entry = (*table)[args.index_size];
        args.color_ds = entry.color_ds;
        args.color_l2 = entry.color_l2;
        args.depth = entry.depth;
        args.references = entry.references;
        args.format = entry.format;
        args.index_size = static_cast<uint32_t>(table->size());
        result = kSuccess;
    }
    WriteBack(bufs.output, &args, sizeof args);
    return result;
}

} // namespace rt::nvdrv
