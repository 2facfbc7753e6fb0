// The account service "acc:u0": one user, always present, open and
// selected, named "Player", without a profile image. The online functions
// answer at once with fixed ids and empty data; nothing leaves the machine.
#include <array>
#include <cstring>

#include "kernel/kernel.h"
#include "ipc/service.h"

namespace rt {
namespace {

// The two 64-bit halves fill 16 bytes without padding, so an id can be copied byte for byte into
// records and lists. The defaulted comparison needs both halves to match.
struct alignas(8) UserId {
    uint64_t low;
    uint64_t high;
    bool operator==(const UserId&) const = default;
};

// services/am/applet.cpp spells out the same two halves as kUserIdLow and kUserIdHigh for the
// launch parameter. Change them together, or the game starts with a preselected user that
// GetUserExistence denies.
constexpr UserId kUser{1, 0x4F56495455530001};
// GetAccountId and GetUserResourceCache both answer with this value, so the game sees one account
// id whichever way it asks.
constexpr uint64_t kAccountId = 0x4F56495455530000;
constexpr uint64_t kIdTokenMax = 256;

// The profile base record: user id, edit time stamp, nickname.
std::array<uint8_t, 56> ProfileBase() {
    std::array<uint8_t, 56> record{};
    std::memcpy(record.data(), &kUser, sizeof kUser);
    // Offset 24 is the 16-byte id plus the 8-byte time stamp, which stays zero. The six letters
    // leave 26 zero bytes at the end of the record, and these terminate the name.
    std::memcpy(record.data() + 24, "Player", 6);
    return record;
}

// Zero bytes over the whole of output buffer i (nothing without one).
void ZeroOut(IpcContext& context, uint64_t i) {
    const std::vector<uint8_t> zeros(context.Out(i).size, 0);
    context.WriteOut(i, zeros.data(), zeros.size());
}

// A user list as large as output buffer 0: the user, then null ids.
void ListUsers(IpcContext& context) {
    // An id takes 16 bytes, so a 128-byte buffer comes back as the user followed by seven null
    // ids.
    std::vector<uint8_t> list(context.Out(0).size, 0);
    // A buffer under 16 bytes comes back all zero rather than with part of an id.
    if (list.size() >= sizeof kUser) std::memcpy(list.data(), &kUser, sizeof kUser);
    context.WriteOut(0, list.data(), list.size());
}

void GetUserExistence(IpcContext& context) {
    // Rounds up to the id's alignment of 8, so that the length check counts from where the id
    // begins: position 4 becomes 8, and 8 stays 8.
    context.in_pos = (context.in_pos + 7) / 8 * 8;
    // The position is compared first because the subtraction is unsigned: a position past the end
    // would wrap to a huge remainder and pass as a whole id. A request cut short is answered with
    // 0, not with an error.
    const bool whole = context.in_pos <= context.in.size() && context.in.size() - context.in_pos >= sizeof(UserId);
    const UserId id = context.Pop<UserId>();
    const uint8_t exists = whole && id == kUser ? 1 : 0;
    context.PushBytes(&exists, 1);
}

void PushByte(IpcContext& context, uint8_t value) { context.PushBytes(&value, 1); }

// Get and GetBase send the same record. Get also clears its output buffer, so the game finds no
// leftover bytes there.
class Profile : public Service {
public:
    Profile() : Service("acc:IProfile") {
        Register(0, "Get", [](IpcContext& c) {
            const auto record = ProfileBase();
            c.PushBytes(record.data(), record.size());
            ZeroOut(c, 0);
        });
        Register(1, "GetBase", [](IpcContext& c) {
            const auto record = ProfileBase();
            c.PushBytes(record.data(), record.size());
        });
        Register(10, "GetImageSize", [](IpcContext& c) { c.Push<uint32_t>(0); });
    }
};

// An operation that is complete from the start. The event and HasDone must agree: a game may wait
// on the one or poll the other.
class AsyncContext : public Service {
public:
    AsyncContext() : Service("acc:IAsyncContext"), event_(std::make_shared<KEvent>()) {
        // Done before anything can wait: the online step has "finished".
        event_->signalled.store(true);
        // Each call adds another handle to the same event, so all of them show the same signalled
        // state.
        Register(0, "GetSystemEvent", [this](IpcContext& c) { c.out_copy_handles.push_back(g_handles.Add(event_)); });
        Stub(1, "Cancel", 0);
        Register(2, "HasDone", [](IpcContext& c) { PushByte(c, 1); });
        Stub(3, "GetResult", 0);
        event_->name = "account async";
    }

private:
    std::shared_ptr<KEvent> event_;
};

// An empty token as long as output buffer 0, at most 256 bytes.
void LoadIdTokenCache(IpcContext& context) {
    // The length sent back equals the bytes written: a 4096-byte buffer gets 256 zeros and the
    // answer 256, a 100-byte buffer gets 100 and 100.
    const uint64_t length = std::min(context.Out(0).size, kIdTokenMax);
    const std::vector<uint8_t> zeros(length, 0);
    context.WriteOut(0, zeros.data(), length);
    context.Push<uint32_t>(static_cast<uint32_t>(length));
}

void GetUserResourceCache(IpcContext& context) {
    ZeroOut(context, 0);
    ZeroOut(context, 1);
    context.Push<uint64_t>(kAccountId);
}

class ManagerForApplication : public Service {
public:
    ManagerForApplication() : Service("acc:IManagerForApplication") {
        Stub(0, "CheckAvailability", 0);
        Register(1, "GetAccountId", [](IpcContext& c) { c.Push<uint64_t>(kAccountId); });
        Register(2, "EnsureIdTokenCacheAsync",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<AsyncContext>()); });
        Register(3, "LoadIdTokenCacheDeprecated", LoadIdTokenCache);
        Register(4, "LoadIdTokenCache", LoadIdTokenCache);
        Register(130, "GetNintendoAccountUserResourceCacheForApplication", GetUserResourceCache);
        Register(136, "GetNintendoAccountUserResourceCache", GetUserResourceCache);
        Stub(160, "StoreOpenContext", 0);
    }
};

class AccountServiceForApplication : public Service {
public:
    AccountServiceForApplication() : Service("acc:u0") {
        Register(0, "GetUserCount", [](IpcContext& c) { c.Push<uint32_t>(1); });
        Register(1, "GetUserExistence", GetUserExistence);
        Register(2, "ListAllUsers", ListUsers);
        Register(3, "ListOpenUsers", ListUsers);
        Register(4, "GetLastOpenedUser", [](IpcContext& c) { c.Push(kUser); });
        // The id in the request is not read: with one user, every profile session is the same.
        Register(5, "GetProfile", [](IpcContext& c) { c.out_objects.push_back(std::make_shared<Profile>()); });
        Register(50, "IsUserRegistrationRequestPermitted", [](IpcContext& c) { PushByte(c, 0); });
        Register(51, "TrySelectUserWithoutInteraction", [](IpcContext& c) { c.Push(kUser); });
        Stub(100, "InitializeApplicationInfoV0", 0);
        Register(101, "GetBaasAccountManagerForApplication",
                 [](IpcContext& c) { c.out_objects.push_back(std::make_shared<ManagerForApplication>()); });
        Stub(140, "InitializeApplicationInfo", 0);
        Register(150, "IsUserAccountSwitchLocked", [](IpcContext& c) { PushByte(c, 0); });
    }
};

// The bool exists only so that its initialiser runs during static initialisation and registers the
// factory. The factory makes a new object at each call.
const bool registered = [] {
    RegisterServiceFactory("acc:u0", [] { return std::make_shared<AccountServiceForApplication>(); });
    return true;
}();

} // namespace
} // namespace rt
