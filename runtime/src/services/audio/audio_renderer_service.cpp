/*
 * Turns the game's audio renderer requests into calls on the audio core. Opening checks the lent
 * transfer memory, takes a session id from the one shared manager and builds a session, which
 * initialises its own renderer and registers commands that mostly forward to that renderer's
 * system object. Each update works directly on the game's buffers: the input goes to the voice
 * summary and then to the renderer, which fills the output and performance buffers. The session
 * holds the memory and the event until the renderer has been finalized.
 */
#include "services/audio/audio_renderer_service.h"

#include <span>

#include "audio_core/renderer/system/manager.h"
#include "core/core.h"
#include "core/core_timing.h"
#include "core/hle/kernel/k_process.h"
#include "memory/memory.h"
#include "rt.h"
#include "services/audio/audio_device_service.h"

namespace rt::audio {
namespace {

using AudioCore::AudioRendererParameterInternal;

// An ordinary result for the game rather than a fatal stop, used both when the session count is at
// its limit and when no id is free.
constexpr uint32_t kResultOutOfSessions = 0xA99;
// "REV1": the revision of a device session asked for without one.
constexpr uint32_t kRevision1 = 0x31564552;

// The game's process as the audio core sees it (its memory).
Kernel::KProcess g_renderer_process;

// The transfer memory of copy handle 0.
std::shared_ptr<KTransferMemory> LentTransferMemory(const IpcContext& context) {
    std::shared_ptr<KTransferMemory> memory;
    if (!context.copy_handles.empty()) {
        memory = std::dynamic_pointer_cast<KTransferMemory>(g_handles.Get(context.copy_handles[0]));
    }
    // Catches a request without a copy handle as well as a handle to another kind of kernel
    // object, for which the cast gives null.
    if (memory == nullptr) Fatal("audren:u OpenAudioRenderer: no transfer memory handle");
    return memory;
}

// A game buffer as host bytes, checked against the guest's mappings.
std::span<uint8_t> HostSpan(const IpcBuffer& buffer, uint32_t mode) {
    // An empty buffer becomes an empty span here, so its address is never looked up.
    if (buffer.size == 0) return {};
    return {g_mem.Access(buffer.address, buffer.size, mode), buffer.size};
}

} // namespace

AudioCore::Renderer::Manager& RenderManager() {
    // Initialising a local static runs once even when several threads arrive together. The manager
    // is built inside that set-up, after the calls it depends on, because statics are destroyed in
    // reverse order of construction.
    static AudioCore::Renderer::Manager* const manager = [] {
        Core::System& system = Core::System::GetInstance();
        // The timing shim's events and the audio core are made first, so
        // they outlive the manager and its thread at exit.
        system.CoreTiming().UnscheduleEvent(nullptr);
        system.AudioCore();
        static AudioCore::Renderer::Manager instance(system);
        return &instance;
    }();
    return *manager;
}

AudioRendererManager::AudioRendererManager() : Service("audren:u") {
    Register(0, "OpenAudioRenderer", [this](IpcContext& c) { OpenAudioRenderer(c); });
    Register(1, "GetWorkBufferSize", [](IpcContext& c) {
        uint64_t size = 0;
        c.result = RenderManager().GetWorkBufferSize(c.Pop<AudioRendererParameterInternal>(), size);
        // The reply has a size field on failure too, holding 0 instead of whatever the failed call
        // left behind.
        c.Push(c.result == 0 ? size : uint64_t{0});
    });
    Register(2, "GetAudioDeviceService", [](IpcContext& c) {
        c.out_objects.push_back(std::make_shared<AudioDevice>(c.Pop<uint64_t>(), kRevision1));
    });
    Register(4, "GetAudioDeviceServiceWithRevisionInfo", [](IpcContext& c) {
        // Popped in its own statement because the revision precedes the 64-bit value in the
        // request, and the evaluation order of a call's arguments is not fixed.
        const auto revision = c.Pop<uint32_t>();
        c.out_objects.push_back(std::make_shared<AudioDevice>(c.Pop<uint64_t>(), revision));
    });
}

void AudioRendererManager::OpenAudioRenderer(IpcContext& context) {
    const auto params = context.Pop<AudioRendererParameterInternal>();
    const auto size = context.Pop<uint64_t>();
    const auto applet_resource_user_id = context.Pop<uint64_t>();
    auto transfer_memory = LentTransferMemory(context);
    // The argument may be smaller than the memory but not larger: 0x3000 against a memory of
    // 0x4000 passes, and the renderer is then given all 0x4000 bytes.
    if (transfer_memory->size < size) {
        Fatal("audren:u OpenAudioRenderer: transfer memory smaller than its size argument");
    }
    auto& manager = RenderManager();
    // With a limit of two, one open session gives 2 > 2 and goes on, while two give 3 > 2 and are
    // refused before an id is taken.
    if (manager.GetSessionCount() + 1 > AudioCore::Renderer::Manager::MaxSessions) {
        context.result = kResultOutOfSessions;
        return;
    }
    const int32_t session_id = manager.GetSessionId();
    if (session_id < 0) {
        context.result = kResultOutOfSessions;
        return;
    }
    auto session = std::make_shared<AudioRenderer>(params, std::move(transfer_memory), applet_resource_user_id,
                                                   session_id);
    // Printed byte by byte in memory order: 0x31564552 is stored little-endian as 52 45 56 31 and
    // reads REV1.
    const char* revision = reinterpret_cast<const char*>(&params.revision);
    Log("audren renderer %d: %u Hz, %u samples, %u voices, %u mixes, %u sinks, %u effects, revision %c%c%c%c",
        session_id, params.sample_rate, params.sample_count, params.voices, params.mixes, params.sinks,
        params.effects, revision[0], revision[1], revision[2], revision[3]);
    context.out_objects.push_back(std::move(session));
}

// Members are built in the order the class declares them, so the event exists before the renderer
// receives its call, and both it and the memory outlive the renderer. Moving the renderer up in
// the class would break this.
AudioRenderer::AudioRenderer(const AudioRendererParameterInternal& params,
                             std::shared_ptr<KTransferMemory> transfer_memory_, uint64_t applet_resource_user_id,
                             int32_t session_id_)
    : Service("audren:IAudioRenderer"), session_id(session_id_), transfer_memory(std::move(transfer_memory_)),
      system_event("audio renderer"),
      renderer(Core::System::GetInstance(), RenderManager(), system_event.GetEvent()) {
    // The renderer gets the kernel object's own size, not the argument.
    const uint32_t result = renderer.Initialize(params, transfer_memory->address, transfer_memory->size,
                                                &g_renderer_process, applet_resource_user_id, session_id);
    if (result != 0) Fatal("audren: renderer initialisation failed (0x%x)", result);

    // The handlers capture the object this reference names, not the local name, so they stay
    // usable after the constructor returns, for as long as the renderer keeps that object.
    auto& system = renderer.GetSystem();
    Register(0, "GetSampleRate", [&system](IpcContext& c) { c.Push(system.GetSampleRate()); });
    Register(1, "GetSampleCount", [&system](IpcContext& c) { c.Push(system.GetSampleCount()); });
    Register(2, "GetMixBufferCount", [&system](IpcContext& c) { c.Push(system.GetMixBufferCount()); });
    // The state is inverted from the flag: 0 while active, 1 while stopped.
    Register(3, "GetState", [&system](IpcContext& c) { c.Push(uint32_t{system.IsActive() ? 0u : 1u}); });
    Register(4, "RequestUpdate", [this](IpcContext& c) { RequestUpdate(c); });
    Register(5, "Start", [this](IpcContext&) { renderer.Start(); });
    Register(6, "Stop", [this](IpcContext&) { renderer.Stop(); });
    Register(7, "QuerySystemEvent",
             [this](IpcContext& c) { c.out_copy_handles.push_back(g_handles.Add(system_event.event)); });
    Register(8, "SetRenderingTimeLimit",
             [&system](IpcContext& c) { system.SetRenderingTimeLimit(c.Pop<uint32_t>()); });
    Register(9, "GetRenderingTimeLimit", [&system](IpcContext& c) { c.Push(system.GetRenderingTimeLimit()); });
    Register(10, "RequestUpdateAuto", [this](IpcContext& c) { RequestUpdate(c); });
    Register(12, "SetVoiceDropParameter",
             [&system](IpcContext& c) { system.SetVoiceDropParameter(c.Pop<float>()); });
    Register(13, "GetVoiceDropParameter", [&system](IpcContext& c) { c.Push(system.GetVoiceDropParameter()); });
}

// Runs before any member is destroyed, so the renderer can still use its event and work memory
// while it shuts down.
AudioRenderer::~AudioRenderer() { renderer.Finalize(); }

void AudioRenderer::RequestUpdate(IpcContext& context) {
    const auto input = HostSpan(context.In(0), kRead);
    const auto output = HostSpan(context.Out(0), kWrite);
    const auto performance = HostSpan(context.Out(1), kWrite);
    // The summary reads the block before the renderer does, so it also sees updates that the
    // renderer then rejects.
    voices.Update(session_id, input);
    // The performance span goes before the output span here, the reverse of their order among the
    // request's output buffers.
    context.result = renderer.RequestUpdate(input, performance, output);
    if (context.result != 0) Log("audren RequestUpdate failed: 0x%x", context.result);
}

} // namespace rt::audio
