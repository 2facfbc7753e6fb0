// Sampler builders and sampler objects: the 48 bytes of a descriptor in the
// game's memory (builders) or copied on the host (samplers). Readers copy a
// sampler's fields under a shared lock that initialisation and finalisation
// take exclusively, so a sampler finalised on one thread is never read after
// it is freed on another.
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "nvn/guest_io.h"
#include "nvn/layer.h"
#include "nvn/object.h"
#include "nvn/objects/sampler.h"
#include "rt.h"

namespace rt::nvn {

namespace {

// Implements the sampler builder and sampler entry points over one descriptor layout. Builder
// setters change guest memory through Edit, and those taking enums call CheckEnums first.
// nvnSamplerInitialize copies the builder's descriptor into a host Sampler, so later builder edits
// do not reach it. Builder and sampler getters share the same helpers, fed by Read for builders
// and by Of for samplers. kRegistered lists the entry points during static initialisation.
std::atomic<uint64_t> g_debug_ids{0};
// Guards the link from a guest sampler's header to its host object, and that object's lifetime.
// Builders are plain guest memory and are not covered.
std::shared_mutex g_samplers_mu;

SamplerDescriptor Read(uint64_t builder) { return Load<SamplerDescriptor>(builder); }
SamplerDescriptor Of(uint64_t sampler) { return SamplerDescriptorOf(sampler); }

uint32_t Low(uint8_t byte) { return byte & 0xf; }
uint32_t High(uint8_t byte) { return byte >> 4; }
// Does not mask its inputs: a low value above 15 would spill into the high nibble, so callers run
// CheckEnums first. Pack(1, 2) gives 0x21.
uint8_t Pack(uint32_t low, uint32_t high) { return static_cast<uint8_t>(low | high << 4); }

// Enum values must fit their 4-bit fields; checked in argument order
// before anything is written.
void CheckEnums(const char* entry, std::initializer_list<uint32_t> values) {
    for (const uint32_t value : values) {
        // 15 is the largest value a nibble holds. This tests only the range, not whether the value
        // names an enumerator.
        if (value > 15) Fatal("nvn: %s: value %u is no NVN enum value the layer knows", entry, value);
    }
}

// Loads all 48 bytes, changes the local copy and stores all of it back. No lock is taken, so edits
// of one builder must not overlap between threads.
template <typename F>
void Edit(uint64_t builder, F change) {
    SamplerDescriptor d = Read(builder);
    change(d);
    Store(builder, d);
}

// The device is the descriptor's first field, so it can be stored at the builder's own address
// without Edit. Moving that field would break this.
void nvnSamplerBuilderSetDevice(GuestContext*, uint64_t b, uint64_t device) { Store(b, device); }

void nvnSamplerBuilderSetDefaults(GuestContext*, uint64_t b) {
    Edit(b, [](SamplerDescriptor& d) {
        // Saved because the reset below clears the whole descriptor, and the defaults must not
        // lose the device. Minimum LOD, bias, snap and border stay at zero from that reset.
        const uint64_t device = d.device;
        d = SamplerDescriptor{};
        d.device = device;
        d.max_lod = 1000.0f;
        d.max_anisotropy = 1.0f;
        d.wrap_st = Pack(1, 1);
        d.wrap_r_reduce = Pack(1, 0);
        d.min_mag = Pack(1, 1);
        // Mode 0 in the low nibble and function 2 in the high one, so the byte is 0x20.
        d.compare = Pack(0, 2);
    });
}

void nvnSamplerBuilderSetMinMagFilter(GuestContext*, uint64_t b, uint32_t min, uint32_t mag) {
    CheckEnums("nvnSamplerBuilderSetMinMagFilter", {min, mag});
    Edit(b, [&](SamplerDescriptor& d) { d.min_mag = Pack(min, mag); });
}

void nvnSamplerBuilderSetWrapMode(GuestContext*, uint64_t b, uint32_t s, uint32_t t, uint32_t r) {
    CheckEnums("nvnSamplerBuilderSetWrapMode", {s, t, r});
    Edit(b, [&](SamplerDescriptor& d) {
        d.wrap_st = Pack(s, t);
        // The reduction filter shares this byte and must survive: 0x21 with r = 3 becomes 0x23.
        d.wrap_r_reduce = Pack(r, High(d.wrap_r_reduce));
    });
}

void nvnSamplerBuilderSetLodClamp(GuestContext*, uint64_t b, float min, float max) {
    Edit(b, [&](SamplerDescriptor& d) {
        d.min_lod = min;
        d.max_lod = max;
    });
}

void nvnSamplerBuilderSetLodBias(GuestContext*, uint64_t b, float bias) {
    Edit(b, [&](SamplerDescriptor& d) { d.lod_bias = bias; });
}

void nvnSamplerBuilderSetCompare(GuestContext*, uint64_t b, uint32_t mode, uint32_t function) {
    CheckEnums("nvnSamplerBuilderSetCompare", {mode, function});
    Edit(b, [&](SamplerDescriptor& d) { d.compare = Pack(mode, function); });
}

void nvnSamplerBuilderSetMaxAnisotropy(GuestContext*, uint64_t b, float value) {
    Edit(b, [&](SamplerDescriptor& d) { d.max_anisotropy = value; });
}

void nvnSamplerBuilderSetReductionFilter(GuestContext*, uint64_t b, uint32_t filter) {
    CheckEnums("nvnSamplerBuilderSetReductionFilter", {filter});
    // The mirror of SetWrapMode: the low nibble keeps the R wrap mode, so 0x23 with filter 1
    // becomes 0x13.
    Edit(b, [&](SamplerDescriptor& d) { d.wrap_r_reduce = Pack(Low(d.wrap_r_reduce), filter); });
}

void nvnSamplerBuilderSetLodSnap(GuestContext*, uint64_t b, float snap) {
    Edit(b, [&](SamplerDescriptor& d) { d.lod_snap = snap; });
}

// Copies 16 raw bytes from the guest address `colour`. The float, signed and unsigned entry points
// all end here, and the descriptor does not record which one was used.
void SetBorder(uint64_t b, uint64_t colour) {
    uint8_t bytes[16];
    g_mem.Read(colour, bytes, sizeof bytes);
    Edit(b, [&](SamplerDescriptor& d) { std::memcpy(d.border, bytes, sizeof bytes); });
}

void nvnSamplerBuilderSetBorderColor(GuestContext*, uint64_t b, uint64_t c) { SetBorder(b, c); }
void nvnSamplerBuilderSetBorderColori(GuestContext*, uint64_t b, uint64_t c) { SetBorder(b, c); }
void nvnSamplerBuilderSetBorderColorui(GuestContext*, uint64_t b, uint64_t c) { SetBorder(b, c); }

// ---- Getters shared by builders and samplers ----
void MinMag(const SamplerDescriptor& d, uint64_t min, uint64_t mag) {
    // The arguments are guest addresses, and each nibble is written out as a full 32-bit value.
    Store<uint32_t>(min, Low(d.min_mag));
    Store<uint32_t>(mag, High(d.min_mag));
}
void Wrap(const SamplerDescriptor& d, uint64_t s, uint64_t t, uint64_t r) {
    Store<uint32_t>(s, Low(d.wrap_st));
    Store<uint32_t>(t, High(d.wrap_st));
    // Only the low nibble, since the high one is the reduction filter.
    Store<uint32_t>(r, Low(d.wrap_r_reduce));
}
void LodClamp(const SamplerDescriptor& d, uint64_t min, uint64_t max) {
    Store(min, d.min_lod);
    Store(max, d.max_lod);
}
void Compare(const SamplerDescriptor& d, uint64_t mode, uint64_t function) {
    Store<uint32_t>(mode, Low(d.compare));
    Store<uint32_t>(function, High(d.compare));
}
// Returns the stored bytes unconverted, so a colour set as integers reads back correctly only
// through an integer getter.
void Border(const SamplerDescriptor& d, uint64_t out) { g_mem.Write(out, d.border, sizeof d.border); }

uint64_t nvnSamplerBuilderGetDevice(GuestContext*, uint64_t b) { return Read(b).device; }
void nvnSamplerBuilderGetMinMagFilter(GuestContext*, uint64_t b, uint64_t min, uint64_t mag) { MinMag(Read(b), min, mag); }
void nvnSamplerBuilderGetWrapMode(GuestContext*, uint64_t b, uint64_t s, uint64_t t, uint64_t r) { Wrap(Read(b), s, t, r); }
void nvnSamplerBuilderGetLodClamp(GuestContext*, uint64_t b, uint64_t min, uint64_t max) { LodClamp(Read(b), min, max); }
float nvnSamplerBuilderGetLodBias(GuestContext*, uint64_t b) { return Read(b).lod_bias; }
float nvnSamplerBuilderGetMaxAnisotropy(GuestContext*, uint64_t b) { return Read(b).max_anisotropy; }
float nvnSamplerBuilderGetLodSnap(GuestContext*, uint64_t b) { return Read(b).lod_snap; }
void nvnSamplerBuilderGetCompare(GuestContext*, uint64_t b, uint64_t m, uint64_t f) { Compare(Read(b), m, f); }
uint32_t nvnSamplerBuilderGetReductionFilter(GuestContext*, uint64_t b) { return High(Read(b).wrap_r_reduce); }
void nvnSamplerBuilderGetBorderColor(GuestContext*, uint64_t b, uint64_t out) { Border(Read(b), out); }
void nvnSamplerBuilderGetBorderColori(GuestContext*, uint64_t b, uint64_t out) { Border(Read(b), out); }
void nvnSamplerBuilderGetBorderColorui(GuestContext*, uint64_t b, uint64_t out) { Border(Read(b), out); }

// ---- Sampler objects ----
bool nvnSamplerInitialize(GuestContext*, uint64_t sampler, uint64_t builder) {
    auto* object = new Sampler;
    object->address = sampler;
    object->descriptor = Read(builder);
    // Ids start at 1, and a sampler initialised again gets a new one.
    object->debug_id = ++g_debug_ids;
    // Held over both the delete and the new header. Between those two steps the guest header still
    // refers to the freed object, and no reader may see that.
    std::unique_lock lock(g_samplers_mu);
    // Initialised again without Finalize: the old host object goes.
    delete static_cast<Sampler*>(InitializedAt(sampler, Type::sampler));
    PutHeader(sampler, Type::sampler, object);
    return true;
}

void nvnSamplerFinalize(GuestContext*, uint64_t sampler) {
    std::unique_lock lock(g_samplers_mu);
    // The host pointer has to be fetched before PutHeader replaces it with null. The exclusive
    // lock waits for readers that are still copying from the object.
    Sampler* object = As<Sampler>(sampler, Type::sampler);
    PutHeader(sampler, Type::sampler, nullptr);
    delete object;
}

// The label is ignored. The descriptor copy is discarded too; the call remains for its check that
// the address holds a sampler.
void nvnSamplerSetDebugLabel(GuestContext*, uint64_t s, uint64_t) { Of(s); }
uint64_t nvnSamplerGetDebugID(GuestContext*, uint64_t s) {
    // The id is not part of the descriptor, so Of cannot supply it and the lock is taken here
    // instead.
    std::shared_lock lock(g_samplers_mu);
    return As<Sampler>(s, Type::sampler)->debug_id;
}
// Of returns a copy and releases the lock before the helper runs, so guest memory is written
// without holding it. The getters below work the same way.
void nvnSamplerGetMinMagFilter(GuestContext*, uint64_t s, uint64_t min, uint64_t mag) { MinMag(Of(s), min, mag); }
void nvnSamplerGetWrapMode(GuestContext*, uint64_t s, uint64_t a, uint64_t b, uint64_t c) { Wrap(Of(s), a, b, c); }
void nvnSamplerGetLodClamp(GuestContext*, uint64_t s, uint64_t min, uint64_t max) { LodClamp(Of(s), min, max); }
void nvnSamplerGetCompare(GuestContext*, uint64_t s, uint64_t m, uint64_t f) { Compare(Of(s), m, f); }
void nvnSamplerGetBorderColor(GuestContext*, uint64_t s, uint64_t out) { Border(Of(s), out); }
void nvnSamplerGetBorderColori(GuestContext*, uint64_t s, uint64_t out) { Border(Of(s), out); }
void nvnSamplerGetBorderColorui(GuestContext*, uint64_t s, uint64_t out) { Border(Of(s), out); }
float nvnSamplerGetLodBias(GuestContext*, uint64_t s) { return Of(s).lod_bias; }
float nvnSamplerGetMaxAnisotropy(GuestContext*, uint64_t s) { return Of(s).max_anisotropy; }
uint32_t nvnSamplerGetReductionFilter(GuestContext*, uint64_t s) { return High(Of(s).wrap_r_reduce); }

// The value itself does not matter; initialising it runs the lambda. A new entry point needs its
// own line here.
const bool kRegistered = [] {
    NVN_ENTRY(nvnSamplerBuilderSetDevice);
    NVN_ENTRY(nvnSamplerBuilderSetDefaults);
    NVN_ENTRY(nvnSamplerBuilderSetMinMagFilter);
    NVN_ENTRY(nvnSamplerBuilderSetWrapMode);
    NVN_ENTRY(nvnSamplerBuilderSetLodClamp);
    NVN_ENTRY(nvnSamplerBuilderSetLodBias);
    NVN_ENTRY(nvnSamplerBuilderSetCompare);
    NVN_ENTRY(nvnSamplerBuilderSetMaxAnisotropy);
    NVN_ENTRY(nvnSamplerBuilderSetReductionFilter);
    NVN_ENTRY(nvnSamplerBuilderSetLodSnap);
    NVN_ENTRY(nvnSamplerBuilderSetBorderColor);
    NVN_ENTRY(nvnSamplerBuilderSetBorderColori);
    NVN_ENTRY(nvnSamplerBuilderSetBorderColorui);
    NVN_ENTRY(nvnSamplerBuilderGetDevice);
    NVN_ENTRY(nvnSamplerBuilderGetMinMagFilter);
    NVN_ENTRY(nvnSamplerBuilderGetWrapMode);
    NVN_ENTRY(nvnSamplerBuilderGetLodClamp);
    NVN_ENTRY(nvnSamplerBuilderGetLodBias);
    NVN_ENTRY(nvnSamplerBuilderGetMaxAnisotropy);
    NVN_ENTRY(nvnSamplerBuilderGetLodSnap);
    NVN_ENTRY(nvnSamplerBuilderGetCompare);
    NVN_ENTRY(nvnSamplerBuilderGetReductionFilter);
    NVN_ENTRY(nvnSamplerBuilderGetBorderColor);
    NVN_ENTRY(nvnSamplerBuilderGetBorderColori);
    NVN_ENTRY(nvnSamplerBuilderGetBorderColorui);
    NVN_ENTRY(nvnSamplerInitialize);
    NVN_ENTRY(nvnSamplerFinalize);
    NVN_ENTRY(nvnSamplerSetDebugLabel);
    NVN_ENTRY(nvnSamplerGetDebugID);
    NVN_ENTRY(nvnSamplerGetMinMagFilter);
    NVN_ENTRY(nvnSamplerGetWrapMode);
    NVN_ENTRY(nvnSamplerGetLodClamp);
    NVN_ENTRY(nvnSamplerGetCompare);
    NVN_ENTRY(nvnSamplerGetBorderColor);
    NVN_ENTRY(nvnSamplerGetBorderColori);
    NVN_ENTRY(nvnSamplerGetBorderColorui);
    NVN_ENTRY(nvnSamplerGetLodBias);
    NVN_ENTRY(nvnSamplerGetMaxAnisotropy);
    NVN_ENTRY(nvnSamplerGetReductionFilter);
    return true;
}();

} // namespace

SamplerDescriptor SamplerDescriptorOf(uint64_t sampler) {
    // The returned copy is made before the lock is released, so it stays valid after the sampler
    // is finalised. Do not call this with g_samplers_mu already held, as the mutex is not
    // recursive.
    std::shared_lock lock(g_samplers_mu);
    return As<Sampler>(sampler, Type::sampler)->descriptor;
}

} // namespace rt::nvn
