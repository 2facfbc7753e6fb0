// The differential test's table of state objects and builders: for each
// type the setters tried in order and the getters compared after each.
#include <set>
#include <string>

#include "memory/memory.h"
#include "nvn/diag/difftest.h"
#include "nvn/guest_io.h"

namespace rt::nvn::difftest {

namespace {

// "nvn" + type + short name; the strings live for the process.
const char* Entry(const char* type, const char* short_name) {
    // The set is allocated and never freed, so no destructor runs at exit. Its nodes do not move
    // when more names are added, so the returned pointers stay valid, and a name asked for twice
    // shares one string.
    static std::set<std::string>& names = *new std::set<std::string>;
    return names.insert(std::string("nvn") + type + short_name).first->c_str();
}

// A getter by shape: rN (retBytes N), f (float), n x s out values.
Getter R(const char* type, const char* name, uint32_t bytes, std::vector<uint64_t> args = {}) {
    // The fields are filled by position: name, arguments, out count, out size, return bytes, float
    // flag. With no outs, just the return value is compared.
    return Getter{Entry(type, name), std::move(args), 0, 0, bytes, false};
}
// The flag marks a result returned as a float, so no byte count is given.
Getter F(const char* type, const char* name) { return Getter{Entry(type, name), {}, 0, 0, 0, true}; }
// count and size describe values written through pointers. A nonzero ret_bytes has the return
// value compared too, as for getters that also return a one-byte result.
Getter Out(const char* type, const char* name, uint32_t count, uint32_t size, uint32_t ret_bytes = 0,
           std::vector<uint64_t> args = {}) {
    return Getter{Entry(type, name), std::move(args), count, size, ret_bytes, false};
}

// A suite whose step and getter names are completed with its type.
struct Builder {
    Suite suite;
    // Starts with the type's name and its SetDefaults entry; the three empty lists are filled by
    // Init, Set and Get. Init and Set complete their names from suite.name, while getters arrive
    // already completed, so the type passed to R, F and Out must be the one given here.
    explicit Builder(const char* type) : suite{type, Entry(type, "SetDefaults"), {}, {}, {}} {}
    // Holds calls kept apart from the steps, such as giving a builder its device, and takes no
    // float arguments.
    Builder& Init(const char* name, std::vector<uint64_t> args) {
        suite.init.push_back({Entry(suite.name, name), std::move(args), {}});
        return *this;
    }
    // Integer and float arguments are kept in separate lists, so a setter that takes just floats
    // needs an empty first list, as SetLodClamp does.
    Builder& Set(const char* name, std::vector<uint64_t> args = {}, std::vector<float> fargs = {}) {
        suite.steps.push_back({Entry(suite.name, name), std::move(args), std::move(fargs)});
        return *this;
    }
    Builder& Get(Getter getter) {
        suite.getters.push_back(std::move(getter));
        return *this;
    }
};

// The four SetBlendFunc arguments differ from one another, so swapped or merged fields show up in
// the four outs. The advanced mode returns to 0 last, after the overlap and both flags were set,
// which shows whether changing the mode disturbs them.
Suite BlendState() {
    const char* t = "BlendState";
    Builder b(t);
    b.Set("SetBlendTarget", {3}).Set("SetBlendTarget", {7}).Set("SetBlendFunc", {5, 6, 10, 19});
    b.Set("SetBlendFunc", {97, 98, 99, 100}).Set("SetBlendEquation", {2, 5}).Set("SetAdvancedMode", {42});
    b.Set("SetAdvancedOverlap", {2}).Set("SetAdvancedPremultipliedSrc", {0}).Set("SetAdvancedNormalizedDst", {0});
    b.Set("SetAdvancedMode", {0});
    b.Get(R(t, "GetBlendTarget", 4)).Get(Out(t, "GetBlendFunc", 4, 4)).Get(Out(t, "GetBlendEquation", 2, 4));
    b.Get(R(t, "GetAdvancedMode", 4)).Get(R(t, "GetAdvancedOverlap", 4));
    b.Get(R(t, "GetAdvancedPremultipliedSrc", 1)).Get(R(t, "GetAdvancedNormalizedDst", 1));
    return b.suite;
}

// All eight indices are read after each step, so a setter that touches a neighbour is noticed.
// Index 0 is enabled, then 5, then 0 is disabled again, which should leave 5 alone enabled.
Suite ColorState() {
    const char* t = "ColorState";
    Builder b(t);
    b.Set("SetBlendEnable", {0, 1}).Set("SetBlendEnable", {5, 1}).Set("SetBlendEnable", {0, 0});
    b.Set("SetLogicOp", {15}).Set("SetAlphaTest", {4});
    b.Get(R(t, "GetLogicOp", 4)).Get(R(t, "GetAlphaTest", 4));
    for (uint64_t i = 0; i < 8; ++i) b.Get(R(t, "GetBlendEnable", 1, {i}));
    return b.suite;
}

// The first argument picks the target and the other four are its flags, read back as four one-byte
// outs. Target 2 gets the mixed pattern 1, 0, 1, 0, so flags returned in the wrong order show.
Suite ChannelMaskState() {
    const char* t = "ChannelMaskState";
    Builder b(t);
    b.Set("SetChannelMask", {2, 1, 0, 1, 0}).Set("SetChannelMask", {7, 0, 0, 0, 1}).Set("SetChannelMask", {0, 0, 0, 0, 0});
    for (uint64_t i = 0; i < 8; ++i) b.Get(Out(t, "GetChannelMask", 4, 1, 0, {i}));
    return b.suite;
}

// Faces 1 and 2 first get different functions and operations, then face 3 gets a third set.
// Reading all three face values after every step shows which stored state each one reaches.
Suite DepthStencilState() {
    const char* t = "DepthStencilState";
    Builder b(t);
    b.Set("SetDepthTestEnable", {1}).Set("SetDepthWriteEnable", {0}).Set("SetDepthFunc", {4});
    b.Set("SetStencilTestEnable", {1}).Set("SetStencilFunc", {1, 3}).Set("SetStencilFunc", {2, 6});
    b.Set("SetStencilFunc", {3, 5}).Set("SetStencilOp", {1, 2, 3, 4}).Set("SetStencilOp", {2, 8, 7, 6});
    b.Set("SetStencilOp", {3, 5, 1, 2});
    b.Get(R(t, "GetDepthTestEnable", 1)).Get(R(t, "GetDepthWriteEnable", 1)).Get(R(t, "GetStencilTestEnable", 1));
    b.Get(R(t, "GetDepthFunc", 4));
    for (uint64_t face = 1; face <= 3; ++face) {
        b.Get(R(t, "GetStencilFunc", 4, {face})).Get(Out(t, "GetStencilOp", 3, 4, 0, {face}));
    }
    return b.suite;
}

// Samples and raster samples get different values, 4 and 8, so a getter that reads the other's
// field is caught. Switches are compared as one byte, counts and modes as four.
Suite MultisampleState() {
    const char* t = "MultisampleState";
    Builder b(t);
    b.Set("SetMultisampleEnable", {0}).Set("SetSamples", {4}).Set("SetRasterSamples", {8});
    b.Set("SetAlphaToCoverageEnable", {1}).Set("SetAlphaToCoverageDither", {0}).Set("SetCoverageToColorEnable", {1});
    b.Set("SetCoverageToColorOutput", {3}).Set("SetCoverageModulationMode", {2}).Set("SetSampleLocationsEnable", {1});
    b.Set("SetSampleLocationsGridEnable", {1});
    b.Get(R(t, "GetMultisampleEnable", 1)).Get(R(t, "GetSamples", 4)).Get(R(t, "GetRasterSamples", 4));
    b.Get(R(t, "GetAlphaToCoverageEnable", 1)).Get(R(t, "GetAlphaToCoverageDither", 1));
    b.Get(R(t, "GetCoverageToColorEnable", 1)).Get(R(t, "GetCoverageToColorOutput", 4));
    b.Get(R(t, "GetCoverageModulationMode", 4)).Get(R(t, "GetSampleLocationsEnable", 1));
    b.Get(R(t, "GetSampleLocationsGridEnable", 1));
    return b.suite;
}

// The cull face is set twice, so the second value must fully replace the first. The offset enables
// come back as one four-byte value, not as separate flags.
Suite PolygonState() {
    const char* t = "PolygonState";
    Builder b(t);
    b.Set("SetCullFace", {2}).Set("SetCullFace", {3}).Set("SetFrontFace", {0}).Set("SetPolygonMode", {1});
    b.Set("SetPolygonOffsetEnables", {7});
    b.Get(R(t, "GetCullFace", 4)).Get(R(t, "GetFrontFace", 4)).Get(R(t, "GetPolygonMode", 4));
    b.Get(R(t, "GetPolygonOffsetEnables", 4));
    return b.suite;
}

// Format and stream index are set alternately to show that neither setter disturbs the other:
// after the third step the format pair is 77 and 2047 while the index should still be 15.
// GetFormat writes two 8-byte values.
Suite VertexAttribState() {
    const char* t = "VertexAttribState";
    Builder b(t);
    b.Set("SetFormat", {37, 12}).Set("SetStreamIndex", {15}).Set("SetFormat", {77, 2047}).Set("SetStreamIndex", {3});
    b.Get(Out(t, "GetFormat", 2, 8)).Get(R(t, "GetStreamIndex", 4));
    return b.suite;
}

// The stride is compared at eight bytes and the divisor at four, so the two getters need different
// widths.
Suite VertexStreamState() {
    const char* t = "VertexStreamState";
    Builder b(t);
    b.Set("SetStride", {64}).Set("SetStride", {2048}).Set("SetDivisor", {5});
    b.Get(R(t, "GetStride", 8)).Get(R(t, "GetDivisor", 4));
    return b.suite;
}

// Unlike the other builders in the table, this one is given no device first.
Suite DeviceBuilder() {
    const char* t = "DeviceBuilder";
    Builder b(t);
    b.Set("SetFlags", {5}).Set("SetFlags", {31});
    b.Get(R(t, "GetFlags", 4));
    return b.suite;
}

// SetDefaults stands among the steps, so the getters show which fields it resets and whether the
// device set beforehand survives. Flags and storage are then set again to check that the builder
// still takes values.
Suite MemoryPoolBuilder() {
    const char* t = "MemoryPoolBuilder";
    Builder b(t);
    b.Init("SetDevice", {kDevice});
    b.Set("SetFlags", {226}).Set("SetStorage", {0x40001000, 0x200000}).Set("SetDefaults").Set("SetFlags", {394});
    b.Set("SetStorage", {0x40800000, 4096});
    b.Get(R(t, "GetDevice", 8)).Get(R(t, "GetFlags", 4)).Get(R(t, "GetMemory", 8)).Get(R(t, "GetSize", 8));
    return b.suite;
}

// The three SetStorage arguments come back through GetMemoryPool, GetMemoryOffset and GetSize. The
// second call has offset 0, so a zero must also replace what was there.
Suite BufferBuilder() {
    const char* t = "BufferBuilder";
    Builder b(t);
    b.Init("SetDevice", {kDevice});
    b.Set("SetStorage", {kDevice, 256, 8192}).Set("SetDefaults").Set("SetStorage", {0xf1101800, 0, 64});
    b.Get(R(t, "GetDevice", 8)).Get(R(t, "GetMemoryPool", 8)).Get(R(t, "GetMemoryOffset", 8)).Get(R(t, "GetSize", 8));
    return b.suite;
}

// The four size and threshold getters write one 4-byte value and return one byte, and both are
// compared. The priority is set on either side of SetDefaults, so its reset and its second setting
// are both seen.
Suite QueueBuilder() {
    const char* t = "QueueBuilder";
    Builder b(t);
    b.Init("SetDevice", {kDevice});
    b.Set("SetQueuePriority", {2}).Set("SetDefaults").Set("SetFlags", {3}).Set("SetCommandMemorySize", {0x20000});
    b.Set("SetComputeMemorySize", {0}).Set("SetControlMemorySize", {4096}).Set("SetCommandFlushThreshold", {16384});
    b.Set("SetQueuePriority", {2}).Set("SetQueueMemory", {0x50000000, 0x10000});
    b.Get(R(t, "GetDevice", 8)).Get(R(t, "GetFlags", 4)).Get(Out(t, "GetCommandMemorySize", 1, 4, 1));
    b.Get(Out(t, "GetComputeMemorySize", 1, 4, 1)).Get(Out(t, "GetControlMemorySize", 1, 4, 1));
    b.Get(Out(t, "GetCommandFlushThreshold", 1, 4, 1)).Get(R(t, "GetQueuePriority", 4)).Get(R(t, "GetMemory", 8));
    return b.suite;
}

// Float settings with a single value are read as float returns, while the two LOD clamp values
// come back through 4-byte outs. A border colour is one 16-byte out, so its four components are
// compared together. The colour setters take the address of the block that WriteDataBlocks fills.
Suite SamplerBuilder() {
    const char* t = "SamplerBuilder";
    Builder b(t);
    b.Init("SetDevice", {kDevice});
    b.Set("SetMinMagFilter", {5, 0}).Set("SetMinMagFilter", {2, 1}).Set("SetWrapMode", {7, 5, 6});
    b.Set("SetWrapMode", {0, 3, 4}).Set("SetLodClamp", {}, {0.5f, 12.0f}).Set("SetLodBias", {}, {-1.25f});
    b.Set("SetCompare", {1, 8}).Set("SetCompare", {0, 3}).Set("SetMaxAnisotropy", {}, {16.0f});
    b.Set("SetReductionFilter", {2}).Set("SetLodSnap", {}, {0.25f}).Set("SetBorderColor", {kBorderColour});
    // The second address lies one 4-byte component further on, so its first component is
    // 0x3f000000 instead of 0x3f800000 and the two integer setters load different colours.
    b.Set("SetDefaults").Set("SetBorderColori", {kBorderColour}).Set("SetBorderColorui", {kBorderColour + 4});
    b.Get(R(t, "GetDevice", 8)).Get(Out(t, "GetMinMagFilter", 2, 4)).Get(Out(t, "GetWrapMode", 3, 4));
    b.Get(Out(t, "GetLodClamp", 2, 4)).Get(F(t, "GetLodBias")).Get(Out(t, "GetCompare", 2, 4));
    b.Get(F(t, "GetMaxAnisotropy")).Get(R(t, "GetReductionFilter", 4)).Get(F(t, "GetLodSnap"));
    b.Get(Out(t, "GetBorderColor", 1, 16)).Get(Out(t, "GetBorderColori", 1, 16)).Get(Out(t, "GetBorderColorui", 1, 16));
    return b.suite;
}

Suite WindowBuilder() {
    const char* t = "WindowBuilder";
    Builder b(t);
    b.Init("SetDevice", {kDevice});
    b.Set("SetTextures", {3, kTexturePointers}).Set("SetPresentInterval", {2}).Set("SetNumActiveTextures", {2});
    b.Set("SetNativeWindow", {0x12345678}).Set("SetPresentInterval", {0}).Set("SetDefaults");
    // Starting 8 bytes in skips the first pointer, so the two textures are 0x2220 and 0x3330.
    b.Set("SetTextures", {2, kTexturePointers + 8});
    b.Get(R(t, "GetDevice", 8)).Get(R(t, "GetNumTextures", 4));
    // Index 2 is asked for after every step, also when just two textures are set or none are, so
    // the answer past the count is compared as well.
    for (uint64_t i = 0; i < 3; ++i) b.Get(R(t, "GetTexture", 8, {i}));
    b.Get(R(t, "GetPresentInterval", 4)).Get(R(t, "GetNumActiveTextures", 4)).Get(R(t, "GetNativeWindow", 8));
    return b.suite;
}

// The size setters overlap on purpose: 3D, 2D and 1D sizes follow one another, and the getters
// after each show which dimensions it changes. Width, height and depth are then set singly, ending
// at 33x17x5. SetDefaults comes last, so every field has been set to something before its reset is
// compared.
Suite TextureBuilder() {
    const char* t = "TextureBuilder";
    Builder b(t);
    b.Init("SetDevice", {kDevice});
    b.Set("SetFlags", {40}).Set("SetTarget", {10}).Set("SetSize3D", {640, 360, 6}).Set("SetSize2D", {128, 64});
    b.Set("SetSize1D", {4096}).Set("SetWidth", {33}).Set("SetHeight", {17}).Set("SetDepth", {5}).Set("SetLevels", {9});
    b.Set("SetFormat", {65}).Set("SetSamples", {4}).Set("SetSwizzle", {5, 4, 3, 2}).Set("SetDepthStencilMode", {1});
    b.Set("SetStride", {5120}).Set("SetStorage", {0x12345000, 8192}).Set("SetPackagedTextureData", {0x55550000});
    b.Set("SetPackagedTextureLayout", {kPackagedLayout}).Set("SetGLTextureName", {77}).Set("SetDefaults");
    for (const char* name : {"GetDevice"}) b.Get(R(t, name, 8));
    // The getters are grouped by return width: these are compared at four bytes, the ones holding
    // addresses, offsets or pointers at eight.
    for (const char* name : {"GetFlags", "GetTarget", "GetWidth", "GetHeight", "GetDepth", "GetLevels", "GetFormat",
                             "GetSamples", "GetDepthStencilMode", "GetStride", "GetGLTextureName"}) {
        b.Get(R(t, name, 4));
    }
    for (const char* name : {"GetMemoryPool", "GetMemoryOffset", "GetPackagedTextureData"}) b.Get(R(t, name, 8));
    b.Get(Out(t, "GetSwizzle", 4, 4)).Get(Out(t, "GetPackagedTextureLayout", 1, 4, 4));
    return b.suite;
}

// Each getter's one-byte return is compared together with its outs. After SetDefaults just the
// depth-stencil mode and the layers are set again, so levels, format, swizzle and target are
// compared in their default state beside two that are set.
Suite TextureView() {
    const char* t = "TextureView";
    Builder b(t);
    b.Set("SetLevels", {2, 5}).Set("SetLayers", {1, 6}).Set("SetFormat", {37}).Set("SetSwizzle", {5, 4, 3, 2});
    b.Set("SetDepthStencilMode", {1}).Set("SetTarget", {4}).Set("SetLevels", {0, 1}).Set("SetDefaults");
    b.Set("SetDepthStencilMode", {0}).Set("SetLayers", {3, 1});
    b.Get(Out(t, "GetLevels", 2, 4, 1)).Get(Out(t, "GetLayers", 2, 4, 1)).Get(Out(t, "GetFormat", 1, 4, 1));
    b.Get(Out(t, "GetSwizzle", 4, 4, 1)).Get(Out(t, "GetDepthStencilMode", 1, 4, 1)).Get(Out(t, "GetTarget", 1, 4, 1));
    return b.suite;
}

// The data blocks some setters point at.
void WriteDataBlocks() {
    // As floats these bits are 1.0, 0.5, 0.0 and 1.0; the integer border colour setters take the
    // same bits as they stand.
    const uint32_t border[4] = {0x3f800000, 0x3f000000, 0x00000000, 0x3f800000};
    Store(kBorderColour, border);
    Store<uint32_t>(kPackagedLayout, 0xabcd5432);
    // The values are distinct, so GetTexture shows which entry of the list it came from. There are
    // four because WindowBuilder also passes the list from its second entry.
    const uint64_t textures[4] = {0x1110, 0x2220, 0x3330, 0x4440};
    Store(kTexturePointers, textures);
}

} // namespace

// The steps hold just the addresses of the data blocks, so the blocks are written to guest memory
// before any suite can be run. A new suite takes effect once it is added to this list.
std::vector<Suite> Suites() {
    WriteDataBlocks();
    return {BlendState(),        ColorState(),        ChannelMaskState(), DepthStencilState(),
            MultisampleState(),  PolygonState(),      VertexAttribState(), VertexStreamState(),
            DeviceBuilder(),     MemoryPoolBuilder(), BufferBuilder(),    QueueBuilder(),
            SamplerBuilder(),    WindowBuilder(),     TextureBuilder(),   TextureView()};
}

} // namespace rt::nvn::difftest
