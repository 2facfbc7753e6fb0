/* The NVN API as the test titles use it: opaque objects of the console
 * SDK's sizes, the entry-point types, and a loader that asks
 * nvnBootstrapLoader for nvnDeviceGetProcAddress and that for the rest,
 * as a game does. The loader's first call goes through a function pointer,
 * as a game's call into the SDK module does. */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* One X-macro list drives everything here: each entry gives a function's name, result and
   parameters, and the list is expanded once to declare the p_ pointers, once to define them and
   once to load them. Including the header gives the types and the extern pointers; the translation
   unit that defines NVN_KIT_LOADER before the include also gets the storage and nvn_load_procs.
   The pointers are shared global state and stay null until nvn_load_procs runs, so that call comes
   before any call through them. Objects live in memory the caller provides, and the functions
   behind the pointers fill them in. */
typedef uint8_t NVNboolean;
/* A common type for passing function addresses around. C lets a function pointer be converted to
   another function pointer type and back, but calling through a type that doesn't match the
   function is undefined, so a result is cast to its real signature before it is called. */
typedef void (*PFNNVNGENERICFUNCPTRPROC)(void);

/* The opaque structs share one pattern: a reserved byte array whose length fixes sizeof, and an
   _Alignas that raises the alignment of the whole struct above that of char. Both matter to the
   implementation, which keeps its own fields in these bytes. A smaller array would let it write
   past the caller's object. */
typedef struct { _Alignas(8) char reserved[64]; } NVNdeviceBuilder;
/* At 12288 bytes (12 KiB) this is the largest object here, and NVNqueue follows with 8 KiB. A
   local variable of either type takes that much stack. */
typedef struct { _Alignas(8) char reserved[12288]; } NVNdevice;
typedef struct { _Alignas(8) char reserved[64]; } NVNmemoryPoolBuilder;
/* Much of the API names memory as a pool plus a byte offset: buffers, textures, events, descriptor
   pools and command memory are all given that way, so the pool has to outlive what is placed in
   it. */
typedef struct { _Alignas(8) char reserved[256]; } NVNmemoryPool;
typedef struct { _Alignas(8) char reserved[64]; } NVNbufferBuilder;
typedef struct { _Alignas(8) char reserved[48]; } NVNbuffer;
typedef struct { _Alignas(8) char reserved[160]; } NVNcommandBuffer;
typedef struct { _Alignas(8) char reserved[8]; } NVNblendState;
typedef struct { _Alignas(4) char reserved[4]; } NVNcolorState;
typedef struct { _Alignas(8) char reserved[8]; } NVNdepthStencilState;
/* Storage size and alignment can be asked of the builder itself, so a caller can work out where a
   texture fits in a pool before it sets the storage and initialises the texture. */
typedef struct { _Alignas(8) char reserved[128]; } NVNtextureBuilder;
typedef struct { _Alignas(8) char reserved[192]; } NVNtexture;
typedef struct { _Alignas(8) char reserved[40]; } NVNtextureView;
/* nvnCommandBufferSetTexturePool takes the pool as const void*, as its sampler counterpart does.
   The compiler therefore accepts a pointer to the wrong kind of pool without a diagnostic. */
typedef struct { _Alignas(8) char reserved[32]; } NVNtexturePool;
/* A sampler pool slot can be filled from this builder directly, through
   nvnSamplerPoolRegisterSamplerBuilder, or from an initialised NVNsampler. */
typedef struct { _Alignas(8) char reserved[96]; } NVNsamplerBuilder;
typedef struct { _Alignas(8) char reserved[96]; } NVNsampler;
typedef struct { _Alignas(8) char reserved[32]; } NVNsamplerPool;
typedef struct { _Alignas(8) char reserved[64]; } NVNqueueBuilder;
typedef struct { _Alignas(8) char reserved[8192]; } NVNqueue;
/* Set up straight from the device, with no builder. The same object can be waited on by the CPU
   with nvnSyncWait, which takes a timeout in nanoseconds, or by recorded commands with
   nvnCommandBufferWaitSync. */
typedef struct { _Alignas(8) char reserved[64]; } NVNsync;
typedef struct { _Alignas(8) char reserved[32]; } NVNeventBuilder;
typedef struct { _Alignas(8) char reserved[64]; } NVNevent;
/* Initialised from the device alone; the shader stages come later through nvnProgramSetShaders,
   which reports success separately, so both results need checking. */
typedef struct { _Alignas(8) char reserved[192]; } NVNprogram;
/* Passed to nvnCommandBufferBindVertexAttribState as a plain array with a count, so the struct
   size is also the array stride: attribs[2] starts at byte 8. Changing the size would make the
   callee read the wrong elements. */
typedef struct { _Alignas(4) char reserved[4]; } NVNvertexAttribState;
/* Also passed as a contiguous array, here with an 8-byte stride, so streams[2] starts at byte 16. */
typedef struct { _Alignas(8) char reserved[8]; } NVNvertexStreamState;
typedef struct { _Alignas(8) char reserved[64]; } NVNwindowBuilder;
/* nvnWindowAcquireTexture writes a texture index through its last parameter, and
   nvnQueuePresentTexture takes an index of the same kind. */
typedef struct { _Alignas(8) char reserved[384]; } NVNwindow;
typedef uint64_t NVNcommandHandle;
/* Unlike the opaque objects, this is filled in field by field by the caller. The order is origin
   first and extent second, which matters for positional initialisers: {0, 0, 0, 64, 32, 1} is a 64
   by 32 region one layer deep. */
typedef struct { int x, y, z, width, height, depth; } NVNcopyRegion;
/* Arithmetic on it counts bytes, since it is an integer and not a typed pointer: the third 16-byte
   record of a buffer is at address + 32. */
typedef uint64_t NVNbufferAddress;
/* One stage for nvnProgramSetShaders: its code memory's GPU address and its
 * control section. */
typedef struct { NVNbufferAddress data; const void* control; } NVNshaderData;

/* kind: 0 command memory, 1 control memory. */
typedef void (*PFNNVNCOMMANDBUFFERMEMORYCALLBACKPROC)(NVNcommandBuffer* cmd, int kind, size_t min_size,
                                                      void* data);

typedef PFNNVNGENERICFUNCPTRPROC (*PFNNVNBOOTSTRAPLOADERPROC)(const char* name);
typedef PFNNVNGENERICFUNCPTRPROC (*PFNNVNDEVICEGETPROCADDRESSPROC)(const NVNdevice* device, const char* name);

/* The SDK's own functions (nvn_sdk.c stands in for the SDK). */
PFNNVNGENERICFUNCPTRPROC nvnBootstrapLoader(const char* name);

/* To add a function, add one entry. The parameter list keeps its own parentheses so that its
   commas don't split the macro arguments. The loader casts to the signature written here and
   nothing checks it against the real function, so a wrong type compiles and fails only at the
   call. Entries have no separators, so each X must supply its own semicolons, and each line but
   the last needs its backslash. */
#define NVN_KIT_PROCS(X) \
    X(nvnDeviceBuilderSetDefaults, void, (NVNdeviceBuilder * builder)) \
    X(nvnDeviceBuilderSetFlags, void, (NVNdeviceBuilder * builder, int flags)) \
    X(nvnDeviceInitialize, NVNboolean, (NVNdevice * device, const NVNdeviceBuilder* builder)) \
    X(nvnDeviceFinalize, void, (NVNdevice * device)) \
    X(nvnDeviceGetInteger, void, (const NVNdevice* device, int key, int* value)) \
    X(nvnDeviceGetTextureHandle, uint64_t, (const NVNdevice* device, int texture, int sampler)) \
    X(nvnMemoryPoolBuilderSetDevice, void, (NVNmemoryPoolBuilder * builder, NVNdevice* device)) \
    X(nvnMemoryPoolBuilderSetDefaults, void, (NVNmemoryPoolBuilder * builder)) \
    X(nvnMemoryPoolBuilderSetStorage, void, (NVNmemoryPoolBuilder * builder, void* memory, size_t size)) \
    X(nvnMemoryPoolBuilderSetFlags, void, (NVNmemoryPoolBuilder * builder, int flags)) \
    X(nvnMemoryPoolInitialize, NVNboolean, (NVNmemoryPool * pool, const NVNmemoryPoolBuilder* builder)) \
    X(nvnMemoryPoolFinalize, void, (NVNmemoryPool * pool)) \
    X(nvnMemoryPoolGetBufferAddress, uint64_t, (const NVNmemoryPool* pool)) \
    X(nvnBufferBuilderSetDevice, void, (NVNbufferBuilder * builder, NVNdevice* device)) \
    X(nvnBufferBuilderSetDefaults, void, (NVNbufferBuilder * builder)) \
    X(nvnBufferBuilderSetStorage, void, (NVNbufferBuilder * builder, NVNmemoryPool* pool, ptrdiff_t offset, size_t size)) \
    X(nvnBufferInitialize, NVNboolean, (NVNbuffer * buffer, const NVNbufferBuilder* builder)) \
    X(nvnBufferFinalize, void, (NVNbuffer * buffer)) \
    X(nvnBufferGetAddress, uint64_t, (const NVNbuffer* buffer)) \
    X(nvnBufferMap, void*, (const NVNbuffer* buffer)) \
    X(nvnQueueBuilderSetDevice, void, (NVNqueueBuilder * builder, NVNdevice* device)) \
    X(nvnQueueBuilderSetDefaults, void, (NVNqueueBuilder * builder)) \
    X(nvnQueueInitialize, NVNboolean, (NVNqueue * queue, const NVNqueueBuilder* builder)) \
    X(nvnQueueSubmitCommands, void, (NVNqueue * queue, int count, const NVNcommandHandle* handles)) \
    X(nvnQueueFinish, void, (NVNqueue * queue)) \
    X(nvnQueueFinalize, void, (NVNqueue * queue)) \
    X(nvnCommandBufferInitialize, NVNboolean, (NVNcommandBuffer * cmd, NVNdevice* device)) \
    X(nvnCommandBufferFinalize, void, (NVNcommandBuffer * cmd)) \
    X(nvnCommandBufferSetMemoryCallback, void, (NVNcommandBuffer * cmd, PFNNVNCOMMANDBUFFERMEMORYCALLBACKPROC callback)) \
    X(nvnCommandBufferSetMemoryCallbackData, void, (NVNcommandBuffer * cmd, void* data)) \
    X(nvnCommandBufferAddCommandMemory, void, \
      (NVNcommandBuffer * cmd, const NVNmemoryPool* pool, ptrdiff_t offset, size_t size)) \
    X(nvnCommandBufferAddControlMemory, void, (NVNcommandBuffer * cmd, void* memory, size_t size)) \
    X(nvnCommandBufferBeginRecording, void, (NVNcommandBuffer * cmd)) \
    X(nvnCommandBufferEndRecording, NVNcommandHandle, (NVNcommandBuffer * cmd)) \
    X(nvnCommandBufferCopyBufferToTexture, void, (NVNcommandBuffer * cmd, NVNbufferAddress buffer, const NVNtexture* texture, const NVNtextureView* view, const NVNcopyRegion* region, int flags)) \
    X(nvnCommandBufferCopyTextureToBuffer, void, (NVNcommandBuffer * cmd, const NVNtexture* texture, const NVNtextureView* view, const NVNcopyRegion* region, NVNbufferAddress buffer, int flags)) \
    X(nvnCommandBufferCopyTextureToTexture, void, (NVNcommandBuffer * cmd, const NVNtexture* src, const NVNtextureView* src_view, const NVNcopyRegion* src_region, const NVNtexture* dst, const NVNtextureView* dst_view, const NVNcopyRegion* dst_region, int flags)) \
    X(nvnCommandBufferClearTexture, void, (NVNcommandBuffer * cmd, const NVNtexture* texture, const NVNtextureView* view, const NVNcopyRegion* region, const float* colour, int mask)) \
    X(nvnCommandBufferSetRenderTargets, void, (NVNcommandBuffer * cmd, int count, const NVNtexture* const* colours, const NVNtextureView* const* views, const NVNtexture* depth, const NVNtextureView* depth_view)) \
    X(nvnCommandBufferSetScissor, void, (NVNcommandBuffer * cmd, int x, int y, int width, int height)) \
    X(nvnCommandBufferClearColor, void, (NVNcommandBuffer * cmd, int index, const float* colour, int mask)) \
    X(nvnCommandBufferBarrier, void, (NVNcommandBuffer * cmd, int barrier)) \
    X(nvnCommandBufferClearBuffer, void, (NVNcommandBuffer * cmd, NVNbufferAddress buffer, size_t size, uint32_t value)) \
    X(nvnCommandBufferCopyBufferToBuffer, void, \
      (NVNcommandBuffer * cmd, NVNbufferAddress source, NVNbufferAddress destination, size_t size, int flags)) \
    X(nvnCommandBufferUpdateUniformBuffer, void, (NVNcommandBuffer * cmd, NVNbufferAddress buffer, size_t buffer_size, \
      ptrdiff_t offset, size_t size, const void* data)) \
    X(nvnCommandBufferSignalEvent, void, \
      (NVNcommandBuffer * cmd, const NVNevent* event, int mode, int location, int flags, uint32_t value)) \
    X(nvnCommandBufferFenceSync, void, (NVNcommandBuffer * cmd, NVNsync* sync, int condition, int flags)) \
    X(nvnSyncInitialize, NVNboolean, (NVNsync * sync, NVNdevice* device)) \
    X(nvnSyncFinalize, void, (NVNsync * sync)) \
    X(nvnSyncWait, int, (const NVNsync* sync, uint64_t timeout_ns)) \
    X(nvnEventBuilderSetDefaults, void, (NVNeventBuilder * builder)) \
    X(nvnEventBuilderSetStorage, void, (NVNeventBuilder * builder, const NVNmemoryPool* pool, int64_t offset)) \
    X(nvnEventInitialize, NVNboolean, (NVNevent * event, const NVNeventBuilder* builder)) \
    X(nvnEventFinalize, void, (NVNevent * event)) \
    X(nvnEventGetValue, uint32_t, (const NVNevent* event)) \
    X(nvnCommandBufferSetTexturePool, void, (NVNcommandBuffer * cmd, const void* pool)) \
    X(nvnCommandBufferSetSamplerPool, void, (NVNcommandBuffer * cmd, const void* pool)) \
    X(nvnCommandBufferBindTexture, void, (NVNcommandBuffer * cmd, int stage, int slot, uint64_t handle)) \
    X(nvnCommandBufferBindUniformBuffer, void, \
      (NVNcommandBuffer * cmd, int stage, int slot, NVNbufferAddress address, size_t size)) \
    X(nvnCommandBufferBindStorageBuffer, void, \
      (NVNcommandBuffer * cmd, int stage, int slot, NVNbufferAddress address, size_t size)) \
    X(nvnCommandBufferBindBlendState, void, (NVNcommandBuffer * cmd, const NVNblendState* state)) \
    X(nvnCommandBufferSetPolygonOffsetClamp, void, (NVNcommandBuffer * cmd, float factor, float units, float clamp)) \
    X(nvnBlendStateSetDefaults, void, (NVNblendState * state)) \
    X(nvnBlendStateSetBlendTarget, void, (NVNblendState * state, int target)) \
    X(nvnTextureBuilderSetDevice, void, (NVNtextureBuilder * builder, NVNdevice* device)) \
    X(nvnTextureBuilderSetDefaults, void, (NVNtextureBuilder * builder)) \
    X(nvnTextureBuilderSetFlags, void, (NVNtextureBuilder * builder, int flags)) \
    X(nvnTextureBuilderSetTarget, void, (NVNtextureBuilder * builder, int target)) \
    X(nvnTextureBuilderSetSize2D, void, (NVNtextureBuilder * builder, int width, int height)) \
    X(nvnTextureBuilderSetSize3D, void, (NVNtextureBuilder * builder, int width, int height, int depth)) \
    X(nvnTextureBuilderSetLevels, void, (NVNtextureBuilder * builder, int levels)) \
    X(nvnTextureBuilderSetFormat, void, (NVNtextureBuilder * builder, int format)) \
    X(nvnTextureBuilderSetStorage, void, (NVNtextureBuilder * builder, NVNmemoryPool* pool, ptrdiff_t offset)) \
    X(nvnTextureBuilderGetStorageSize, size_t, (const NVNtextureBuilder* builder)) \
    X(nvnTextureBuilderGetStorageAlignment, size_t, (const NVNtextureBuilder* builder)) \
    X(nvnTextureInitialize, NVNboolean, (NVNtexture * texture, const NVNtextureBuilder* builder)) \
    X(nvnTextureFinalize, void, (NVNtexture * texture)) \
    X(nvnTextureGetStorageSize, size_t, (const NVNtexture* texture)) \
    X(nvnTextureGetViewOffset, ptrdiff_t, (const NVNtexture* texture, const NVNtextureView* view)) \
    X(nvnTextureGetZCullStorageSize, size_t, (const NVNtexture* texture)) \
    X(nvnTextureViewSetDefaults, void, (NVNtextureView * view)) \
    X(nvnTextureViewSetLevels, void, (NVNtextureView * view, int base, int count)) \
    X(nvnTexturePoolInitialize, NVNboolean, \
      (NVNtexturePool * pool, NVNmemoryPool* memory, ptrdiff_t offset, int count)) \
    X(nvnTexturePoolRegisterTexture, void, \
      (NVNtexturePool * pool, int index, const NVNtexture* texture, const NVNtextureView* view)) \
    X(nvnTexturePoolFinalize, void, (NVNtexturePool * pool)) \
    X(nvnSamplerBuilderSetDevice, void, (NVNsamplerBuilder * builder, NVNdevice* device)) \
    X(nvnSamplerBuilderSetDefaults, void, (NVNsamplerBuilder * builder)) \
    X(nvnSamplerBuilderSetMinMagFilter, void, (NVNsamplerBuilder * builder, int min, int mag)) \
    X(nvnSamplerInitialize, NVNboolean, (NVNsampler * sampler, const NVNsamplerBuilder* builder)) \
    X(nvnSamplerFinalize, void, (NVNsampler * sampler)) \
    X(nvnSamplerPoolInitialize, NVNboolean, \
      (NVNsamplerPool * pool, NVNmemoryPool* memory, ptrdiff_t offset, int count)) \
    X(nvnSamplerPoolRegisterSampler, void, (NVNsamplerPool * pool, int index, const NVNsampler* sampler)) \
    X(nvnSamplerPoolRegisterSamplerBuilder, void, \
      (NVNsamplerPool * pool, int index, const NVNsamplerBuilder* builder)) \
    X(nvnSamplerPoolGetSize, int, (const NVNsamplerPool* pool)) \
    X(nvnSamplerPoolFinalize, void, (NVNsamplerPool * pool)) \
    X(nvnProgramInitialize, NVNboolean, (NVNprogram * program, NVNdevice* device)) \
    X(nvnProgramFinalize, void, (NVNprogram * program)) \
    X(nvnProgramSetShaders, NVNboolean, (NVNprogram * program, int count, const NVNshaderData* stages)) \
    X(nvnCommandBufferBindProgram, void, (NVNcommandBuffer * cmd, const NVNprogram* program, int stages)) \
    X(nvnVertexAttribStateSetDefaults, void, (NVNvertexAttribState * state)) \
    X(nvnVertexAttribStateSetFormat, void, (NVNvertexAttribState * state, int format, ptrdiff_t offset)) \
    X(nvnVertexAttribStateSetStreamIndex, void, (NVNvertexAttribState * state, int index)) \
    X(nvnVertexStreamStateSetDefaults, void, (NVNvertexStreamState * state)) \
    X(nvnVertexStreamStateSetStride, void, (NVNvertexStreamState * state, ptrdiff_t stride)) \
    X(nvnCommandBufferBindVertexAttribState, void, \
      (NVNcommandBuffer * cmd, int count, const NVNvertexAttribState* attribs)) \
    X(nvnCommandBufferBindVertexStreamState, void, \
      (NVNcommandBuffer * cmd, int count, const NVNvertexStreamState* streams)) \
    X(nvnCommandBufferBindVertexBuffer, void, (NVNcommandBuffer * cmd, int index, NVNbufferAddress address, size_t size)) \
    X(nvnCommandBufferSetViewport, void, (NVNcommandBuffer * cmd, int x, int y, int width, int height)) \
    X(nvnCommandBufferSetDepthRange, void, (NVNcommandBuffer * cmd, float near_value, float far_value)) \
    X(nvnCommandBufferDrawArrays, void, (NVNcommandBuffer * cmd, int mode, int first, int count)) \
    X(nvnCommandBufferDrawElements, void, \
      (NVNcommandBuffer * cmd, int mode, int type, int count, NVNbufferAddress indices)) \
    X(nvnCommandBufferDrawArraysIndirect, void, (NVNcommandBuffer * cmd, int mode, NVNbufferAddress indirect)) \
    X(nvnCommandBufferDispatchCompute, void, (NVNcommandBuffer * cmd, int x, int y, int z)) \
    X(nvnCommandBufferWaitSync, void, (NVNcommandBuffer * cmd, const NVNsync* sync)) \
    X(nvnCommandBufferClearDepthStencil, void, \
      (NVNcommandBuffer * cmd, float depth, NVNboolean write, int stencil, int mask)) \
    X(nvnColorStateSetDefaults, void, (NVNcolorState * state)) \
    X(nvnColorStateSetBlendEnable, void, (NVNcolorState * state, int index, NVNboolean on)) \
    X(nvnCommandBufferBindColorState, void, (NVNcommandBuffer * cmd, const NVNcolorState* state)) \
    X(nvnBlendStateSetBlendFunc, void, (NVNblendState * state, int src, int dst, int alpha_src, int alpha_dst)) \
    X(nvnBlendStateSetBlendEquation, void, (NVNblendState * state, int colour, int alpha)) \
    X(nvnDepthStencilStateSetDefaults, void, (NVNdepthStencilState * state)) \
    X(nvnDepthStencilStateSetDepthTestEnable, void, (NVNdepthStencilState * state, NVNboolean on)) \
    X(nvnDepthStencilStateSetDepthWriteEnable, void, (NVNdepthStencilState * state, NVNboolean on)) \
    X(nvnDepthStencilStateSetDepthFunc, void, (NVNdepthStencilState * state, int function)) \
    X(nvnCommandBufferBindDepthStencilState, void, (NVNcommandBuffer * cmd, const NVNdepthStencilState* state)) \
    X(nvnWindowBuilderSetDevice, void, (NVNwindowBuilder * builder, NVNdevice* device)) \
    X(nvnWindowBuilderSetDefaults, void, (NVNwindowBuilder * builder)) \
    X(nvnWindowBuilderSetTextures, void, (NVNwindowBuilder * builder, int count, NVNtexture* const* textures)) \
    X(nvnWindowBuilderSetPresentInterval, void, (NVNwindowBuilder * builder, int interval)) \
    X(nvnWindowInitialize, NVNboolean, (NVNwindow * window, const NVNwindowBuilder* builder)) \
    X(nvnWindowFinalize, void, (NVNwindow * window)) \
    X(nvnWindowAcquireTexture, int, (NVNwindow * window, NVNsync* sync, int* index)) \
    X(nvnQueuePresentTexture, void, (NVNqueue * queue, NVNwindow* window, int index))

/* For nvnBufferMap this gives extern void*(*p_nvnBufferMap)(const NVNbuffer* buffer). The p_
   prefix keeps the variable apart from the SDK function's own name. */
#define NVN_KIT_DECLARE(name, result, params) extern result(*p_##name) params;
NVN_KIT_PROCS(NVN_KIT_DECLARE)
#undef NVN_KIT_DECLARE

/* Fills every p_nvn... pointer; the number of names answered 0. */
int nvn_load_procs(void);

#ifdef NVN_KIT_LOADER
#include <string.h>
/* These definitions have static storage and no initialiser, so they start out null. Just one
   translation unit of a program may expand them; a second would define the same symbols again. */
#define NVN_KIT_DEFINE(name, result, params) result(*p_##name) params;
NVN_KIT_PROCS(NVN_KIT_DEFINE)
#undef NVN_KIT_DEFINE

int nvn_load_procs(void) {
    /* The volatile qualifier makes the compiler read the pointer back before calling, so it can't
       turn this into a direct call to nvnBootstrapLoader. */
    PFNNVNBOOTSTRAPLOADERPROC volatile loader = nvnBootstrapLoader;
    PFNNVNDEVICEGETPROCADDRESSPROC get_proc =
        (PFNNVNDEVICEGETPROCADDRESSPROC)loader("nvnDeviceGetProcAddress");
    int missing = 0;
    /* A count of missing names can't be negative, so -1 marks this case apart. The p_ pointers are
       left untouched. Only a return of 0 means that every pointer is set; testing for a negative
       result alone would let missing functions through. */
    if (get_proc == NULL) return -1;
/* #name turns the entry's name into the lookup string, and the device is NULL because no device
   exists yet at this point. Since == binds tighter than +=, the last line adds 1 for a null
   pointer and 0 otherwise. It expands to two statements, so it works inside a block but not as the
   body of an if without braces. */
#define NVN_KIT_LOAD(name, result, params) \
    p_##name = (result(*) params)get_proc(NULL, #name); \
    missing += p_##name == NULL;
    /* A miss doesn't stop the loop-free run through the list: with two names unanswered the result
       is 2, those two pointers are null and the others are usable. */
    NVN_KIT_PROCS(NVN_KIT_LOAD)
#undef NVN_KIT_LOAD
    return missing;
}
#endif
