/* A stand-in for the console's NVN SDK, linked into every test title: the
 * title's own nvnBootstrapLoader (the one symbol that makes the NVN layer
 * the title's graphics path), the few SDK functions whose answers the
 * layer asks of the game, with fixed encodings, and the state objects,
 * builders and command buffers that the layer's differential test calls
 * (nvn_sdk_state.c, nvn_sdk_cmdbuf.c). The same sources build as a Linux
 * program for the tests' reference values. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "nvn_sdk.h"

/* A device integer: key * 16 + 3. */
void nvn_sdk_get_integer(const NVNdevice* device, int key, int* value) {
    (void)device;
    *value = key * 16 + 3;
}

/* Handles: the texture id in bits 0-19, the sampler id from bit 20, and a
 * kind tag from bit 40 (1 combined, 2 separate texture, 3 separate sampler,
 * 4 image, 5 texel fetch). */
uint64_t nvn_sdk_texture_handle(const NVNdevice* device, int texture, int sampler) {
    (void)device;
    return (uint64_t)(texture & 0xfffff) | (uint64_t)(sampler & 0xfffff) << 20 | 1ull << 40;
}
uint64_t nvn_sdk_separate_texture_handle(const NVNdevice* device, int texture) {
    (void)device;
    return (uint64_t)(texture & 0xfffff) | 2ull << 40;
}
uint64_t nvn_sdk_separate_sampler_handle(const NVNdevice* device, int sampler) {
    (void)device;
    return (uint64_t)(sampler & 0xfffff) << 20 | 3ull << 40;
}
uint64_t nvn_sdk_image_handle(const NVNdevice* device, int image) {
    (void)device;
    return (uint64_t)(image & 0xfffff) | 4ull << 40;
}
uint64_t nvn_sdk_texel_fetch_handle(const NVNdevice* device, int texture) {
    (void)device;
    return (uint64_t)(texture & 0xfffff) | 5ull << 40;
}

PFNNVNGENERICFUNCPTRPROC nvn_sdk_driver_proc(const char* name);

/* A chain of compares rather than a table: no data relocations. */
PFNNVNGENERICFUNCPTRPROC nvn_sdk_get_proc(const NVNdevice* device, const char* name) {
    (void)device;
    if (name == NULL) return NULL;
    if (strcmp(name, "nvnDeviceGetInteger") == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_get_integer;
    if (strcmp(name, "nvnDeviceGetTextureHandle") == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_texture_handle;
    if (strcmp(name, "nvnDeviceGetSeparateTextureHandle") == 0) {
        return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_separate_texture_handle;
    }
    if (strcmp(name, "nvnDeviceGetSeparateSamplerHandle") == 0) {
        return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_separate_sampler_handle;
    }
    if (strcmp(name, "nvnDeviceGetImageHandle") == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_image_handle;
    if (strcmp(name, "nvnDeviceGetTexelFetchHandle") == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_texel_fetch_handle;
    PFNNVNGENERICFUNCPTRPROC state = nvn_sdk_state_proc(name);
    if (state != NULL) return state;
    PFNNVNGENERICFUNCPTRPROC cmdbuf = nvn_sdk_cmdbuf_proc(name);
    return cmdbuf != NULL ? cmdbuf : nvn_sdk_driver_proc(name); /* nvn_sdk_driver.c */
}

PFNNVNGENERICFUNCPTRPROC nvnBootstrapLoader(const char* name) {
    if (name != NULL && strcmp(name, "nvnDeviceGetProcAddress") == 0) return (PFNNVNGENERICFUNCPTRPROC)nvn_sdk_get_proc;
    return NULL;
}
