// The application-management service "appletOE" and the performance service
// "apm" with their sub-interfaces: the game runs as an application in focus,
// handheld or docked as RT_DOCKED says, with the one user preselected in its
// launch parameter, and ends the process when it asks to exit.
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

#include "services/am/applet.h"
#include "docked.h"
#include "env.h"
#include "kernel/kernel.h"
#include "options.h"
#include "rt.h"
#include "ipc/service.h"

namespace rt {

namespace {

// Applet result codes (module 128).
constexpr uint32_t kNoMessage = 0x680;        // description 3
// The module sits in the low 9 bits and the description above them: 251 * 512 + 128 = 0x1F680. In
// the same way 3 * 512 + 128 gives 0x680.
constexpr uint32_t kOutOfRange = 0x1F680;     // description 251
constexpr uint32_t kFocusStateChanged = 15;
constexpr uint64_t kAppletResourceUserId = 81;
constexpr uint64_t kSaveDataSize = 0x10000000;
constexpr uint32_t kPerformanceConfiguration = 0x00010000;
constexpr uint32_t kLaunchParameterMagic = 0xC79497CA;
// These halves must equal kUser in services/account.cpp, which compares ids against its own copy.
constexpr uint64_t kUserIdLow = 1;
constexpr uint64_t kUserIdHigh = 0x4F56495455530001;

// The state behind all applet sessions of the process. Session objects are made anew at each open,
// so whatever must outlast one of them, such as queued messages and the layer counter, lives here.
struct AppletState {
    std::deque<uint32_t> messages;
    std::shared_ptr<KEvent> message_event = std::make_shared<KEvent>();
    std::shared_ptr<KEvent> suspended_tick_event = std::make_shared<KEvent>();
    std::shared_ptr<KEvent> gpu_error_event = std::make_shared<KEvent>();
    std::shared_ptr<KEvent> resolution_change_event = std::make_shared<KEvent>();
    // Counts from 1, so the first layer gets id 1 and 0 is not used as a layer id at the start.
    uint64_t next_layer_id = 1;
};

AppletState& State() {
    static std::once_flag once;
    static AppletState* state = nullptr;
    // Made at the first use. Callers that arrive at the same time wait here until the setup is
    // complete, so none of them sees the state without its names and its first message.
    std::call_once(once, [] {
        static AppletState made;
        made.message_event->name = "applet message";
        made.suspended_tick_event->name = "suspended tick";
        made.gpu_error_event->name = "gpu error detected";
        // A focus message waits for the game before it first asks, and the event is signalled to
        // match. ReceiveMessage and AppletPostMessage keep up the same rule: the event stays
        // signalled while messages remain.
        made.messages.push_back(kFocusStateChanged);
        made.message_event->signalled.exchange(true);
        state = &made;
    });
    return *state;
}

// A new handle on the event, sent as a copied handle.
void CopyEvent(IpcContext& context, const std::shared_ptr<KEvent>& event) {
    context.out_copy_handles.push_back(g_handles.Add(event));
}

// A session with a name but no commands of its own, so that opening such an interface still yields
// an object.
std::shared_ptr<Service> Plain(const char* name) { return std::make_shared<Service>(name); }

// The mode and resolution answers ask ReportDocked() at each request instead of keeping a value
// from construction, so they agree with each other and with the "apm" service.
class CommonStateGetter : public Service {
public:
    CommonStateGetter() : Service("am:ICommonStateGetter") {
        Register(0, "GetEventHandle", [](IpcContext& c) { CopyEvent(c, State().message_event); });
        Register(1, "ReceiveMessage", ReceiveMessage);
        // The operation mode is sent as one byte and the performance mode below as four, though
        // both carry the same 0 or 1. The width belongs to the reply's layout, so keep them apart.
        Register(5, "GetOperationMode", [](IpcContext& c) { c.Push<uint8_t>(ReportDocked() ? 1 : 0); });
        Register(6, "GetPerformanceMode", [](IpcContext& c) { c.Push<uint32_t>(ReportDocked() ? 1 : 0); });
        Register(9, "GetCurrentFocusState", [](IpcContext& c) { c.Push<uint8_t>(1); });
        Register(60, "GetDefaultDisplayResolution", [](IpcContext& c) {
            c.Push<uint32_t>(ReportDocked() ? 1920 : 1280);
            c.Push<uint32_t>(ReportDocked() ? 1080 : 720);
        });
        Register(61, "GetDefaultDisplayResolutionChangeEvent",
                 [](IpcContext& c) { CopyEvent(c, State().resolution_change_event); });
        Stub(66, "SetCpuBoostMode", 0);
        Stub(900, "SetRequestExitToLibraryAppletAtExecuteNextProgramEnabled", 0);
    }

private:
    // Hands out one message per call, oldest first. On an empty queue the answer is the result
    // code alone, without a payload, and the event is left as it is.
    static void ReceiveMessage(IpcContext& context) {
        AppletState& state = State();
        if (state.messages.empty()) {
            context.result = kNoMessage;
            return;
        }
        context.Push<uint32_t>(state.messages.front());
        state.messages.pop_front();
        // Worked out after the pop: with two messages queued, the first call leaves the event
        // signalled and the second clears it. Clearing it at every call would let the game wait
        // while a message is still queued.
        state.message_event->signalled.exchange(!state.messages.empty());
    }
};

// Both layer commands draw from the one counter, so a plain and a separable layer do not get the
// same id. The separable reply has a second 64-bit field, sent as 0.
void CreateLayer(IpcContext& context, bool separable) {
    context.Push<uint64_t>(State().next_layer_id++);
    if (separable) context.Push<uint64_t>(0);
}

class SelfController : public Service {
public:
    SelfController() : Service("am:ISelfController") {
        Register(0, "Exit", [](IpcContext&) {
            Log("am: application requested exit");
            Exit(0);
        });
        Stub(1, "LockExit", 0);
        Stub(2, "UnlockExit", 0);
        Stub(10, "SetScreenShotPermission", 0);
        Stub(11, "SetOperationModeChangedNotification", 0);
        Stub(12, "SetPerformanceModeChangedNotification", 0);
        Stub(13, "SetFocusHandlingMode", 0);
        Stub(14, "SetRestartMessageEnabled", 0);
        Stub(16, "SetOutOfFocusSuspendingEnabled", 0);
        Register(40, "CreateManagedDisplayLayer", [](IpcContext& c) { CreateLayer(c, false); });
        Register(44, "CreateManagedDisplaySeparableLayer", [](IpcContext& c) { CreateLayer(c, true); });
        Stub(62, "SetIdleTimeDetectionExtension", 0);
        Stub(68, "SetAutoSleepDisabled", 0);
        Register(91, "GetAccumulatedSuspendedTickChangedEvent",
                 [](IpcContext& c) { CopyEvent(c, State().suspended_tick_event); });
    }
};

class WindowController : public Service {
public:
    WindowController() : Service("am:IWindowController") {
        Register(1, "GetAppletResourceUserId", [](IpcContext& c) { c.Push<uint64_t>(kAppletResourceUserId); });
        Stub(10, "AcquireForegroundRights", 0);
    }
};

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Shares the bytes with the AmStorage that opened it instead of copying them. The shared pointer
// keeps them alive even if the game closes the storage first, and const keeps one accessor from
// changing what another reads.
class StorageAccessor : public Service {
public:
    explicit StorageAccessor(Bytes bytes) : Service("am:IStorageAccessor"), bytes_(std::move(bytes)) {
        Register(0, "GetSize", [this](IpcContext& c) { c.Push<uint64_t>(bytes_->size()); });
        Register(11, "Read", [this](IpcContext& c) { Read(c); });
    }

private:
    void Read(IpcContext& context) const {
        const uint64_t offset = context.Pop<uint64_t>();
        // Must come before the subtraction below, which is unsigned and would wrap for an offset
        // past the end. An offset equal to the size is accepted and reads nothing.
        if (offset > bytes_->size()) {
            context.result = kOutOfRange;
            return;
        }
        // Cuts the read to what is left: of 136 bytes, offset 128 with a 64-byte buffer gives 8
        // bytes. The reply carries no count, so the game has to work from GetSize.
        const uint64_t length = std::min<uint64_t>(context.Out(0).size, bytes_->size() - offset);
        context.WriteOut(0, bytes_->data() + offset, length);
    }

    Bytes bytes_;
};

// Takes over the bytes once and freezes them. Each Open makes a new accessor on the same block,
// and since an accessor holds no read position, they do not affect one another.
class AmStorage : public Service {
public:
    explicit AmStorage(std::vector<uint8_t> bytes)
        : Service("am:IStorage"), bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {
        Register(0, "Open", [this](IpcContext& c) { c.out_objects.push_back(std::make_shared<StorageAccessor>(bytes_)); });
    }

private:
    Bytes bytes_;
};

// The launch parameter that preselects the one user: 136 bytes.
std::vector<uint8_t> LaunchParameter() {
    // Bytes 0 to 3 hold the magic, byte 4 a 1, bytes 8 to 23 the user id, low half first.
    // Everything else, including the tail from byte 24 on, stays zero.
    std::vector<uint8_t> block(136, 0);
    std::memcpy(block.data(), &kLaunchParameterMagic, 4);
    block[4] = 1;
    std::memcpy(block.data() + 8, &kUserIdLow, 8);
    std::memcpy(block.data() + 16, &kUserIdHigh, 8);
    return block;
}

// The language option's text packed into a u64, first character lowest.
uint64_t LanguageCode() {
    const char* option = options::Get("RT_LANGUAGE");
    const std::string language = option ? option : "en-US";
    uint64_t code = 0;
    // Copies at most 8 characters and leaves the rest of the code zero; a longer text is cut, and
    // one of exactly 8 has no terminator. On a little-endian host "en-US" becomes 0x53552D6E65,
    // with 'e' (0x65) in the lowest byte.
    std::memcpy(&code, language.data(), std::min<size_t>(language.size(), 8));
    return code;
}

// The save-data commands only log and answer; no storage is touched here.
class ApplicationFunctions : public Service {
public:
    ApplicationFunctions() : Service("am:IApplicationFunctions") {
        Register(1, "PopLaunchParameter", [](IpcContext& c) {
            // Only kind 2 has a parameter to give; other kinds get the same code as an empty
            // message queue. Despite the command's name nothing is used up: each request for kind
            // 2 gets a new storage with the same content.
            if (c.Pop<uint32_t>() != 2) {
                c.result = kNoMessage;
                return;
            }
            c.out_objects.push_back(std::make_shared<AmStorage>(LaunchParameter()));
        });
        Register(20, "EnsureSaveData", [](IpcContext& c) {
            Log("am: EnsureSaveData: the save data exists");
            c.Push<uint64_t>(0);
        });
        Register(21, "GetDesiredLanguage", [](IpcContext& c) { c.Push<uint64_t>(LanguageCode()); });
        Register(22, "SetTerminateResult", [](IpcContext& c) { Log("am: SetTerminateResult(0x%x)", c.Pop<uint32_t>()); });
        Register(25, "ExtendSaveData", ExtendSaveData);
        Register(26, "GetSaveDataSize", [](IpcContext& c) {
            // The same figure goes out twice, 0x10000000 bytes or 256 MiB each. It is a constant,
            // so a granted ExtendSaveData does not change it.
            c.Push<uint64_t>(kSaveDataSize);
            c.Push<uint64_t>(kSaveDataSize);
        });
        Register(40, "NotifyRunning", [](IpcContext& c) { c.Push<uint8_t>(0); });
        Register(130, "GetGpuErrorDetectedSystemEvent", [](IpcContext& c) { CopyEvent(c, State().gpu_error_event); });
    }

private:
    // Popped but never looked at. Its 16 bytes and alignment of 8 describe the id's place in the
    // request, so that the fields behind it are read from the right position.
    struct UserId {
        alignas(8) uint8_t bytes[16];
    };

    // The pops must follow the order of the request's fields. The id is dropped, yet it has to be
    // popped to reach the two sizes. Whatever the sizes are, the answer is success with a 0.
    static void ExtendSaveData(IpcContext& context) {
        const auto type = context.Pop<uint8_t>();
        context.Pop<UserId>();
        const auto size = context.Pop<uint64_t>();
        const auto journal = context.Pop<uint64_t>();
        Log("am: ExtendSaveData(type %u, %llu + %llu bytes): granted", type, static_cast<unsigned long long>(size),
            static_cast<unsigned long long>(journal));
        context.Push<uint64_t>(0);
    }
};

// The hub from which the game gets the other applet sessions. Each command makes a new object, so
// opening the same interface twice gives two sessions that share only what State() holds.
class ApplicationProxy : public Service {
public:
    ApplicationProxy() : Service("am:IApplicationProxy") {
        Open<CommonStateGetter>(0, "GetCommonStateGetter");
        Open<SelfController>(1, "GetSelfController");
        Open<WindowController>(2, "GetWindowController");
        Register(3, "GetAudioController", [](IpcContext& c) { c.out_objects.push_back(Plain("am:IAudioController")); });
        Register(4, "GetDisplayController",
                 [](IpcContext& c) { c.out_objects.push_back(Plain("am:IDisplayController")); });
        Register(11, "GetLibraryAppletCreator",
                 [](IpcContext& c) { c.out_objects.push_back(Plain("am:ILibraryAppletCreator")); });
        Open<ApplicationFunctions>(20, "GetApplicationFunctions");
        Register(1000, "GetDebugFunctions", [](IpcContext& c) { c.out_objects.push_back(Plain("am:IDebugFunctions")); });
    }

private:
    // Registers a command that makes a new T at each call. T needs a default constructor and
    // brings its own service name and commands.
    template <typename T>
    void Open(uint32_t id, const char* command_name) {
        Register(id, command_name, [](IpcContext& c) { c.out_objects.push_back(std::make_shared<T>()); });
    }
};

class AppletOE : public Service {
public:
    AppletOE() : Service("appletOE") {
        Register(0, "OpenApplicationProxy",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<ApplicationProxy>()); });
    }
};

// The set command is a stub that stores nothing, so the configuration read back is the constant
// whatever the game asked for before.
class ApmSession : public Service {
public:
    ApmSession() : Service("apm:ISession") {
        Stub(0, "SetPerformanceConfiguration", 0);
        Register(1, "GetPerformanceConfiguration", [](IpcContext& c) { c.Push<uint32_t>(kPerformanceConfiguration); });
    }
};

class Apm : public Service {
public:
    Apm() : Service("apm") {
        Register(0, "OpenSession", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<ApmSession>()); });
        Register(1, "GetPerformanceMode", [](IpcContext& c) { c.Push<uint32_t>(ReportDocked() ? 1 : 0); });
    }
};

// One initialiser registers both services; its bool only gives the lambda a reason to run during
// static initialisation.
const bool registered = [] {
    RegisterServiceFactory("appletOE", [] { return std::make_shared<AppletOE>(); });
    RegisterServiceFactory("apm", [] { return std::make_shared<Apm>(); });
    return true;
}();

} // namespace

// Appends a message for the game and signals the message event.
void AppletPostMessage(uint32_t message) {
    AppletState& state = State();
    // Queued before the event is signalled, so that whoever the event wakes finds the message
    // there. In the other order an early ReceiveMessage could still answer kNoMessage.
    state.messages.push_back(message);
    state.message_event->signalled.exchange(true);
}

} // namespace rt
