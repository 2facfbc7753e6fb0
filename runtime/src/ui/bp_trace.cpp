// The script call tracer: the four script-VM handlers that call a script
// function log the calls whose caller class and function match a filter,
// with chosen properties of the calling object. Names come from the
// engine's name pool, which the tracer finds in guest memory by itself. It
// only reads guest memory, and all of it through the region check: what it
// reads is the engine's objects, which may be anything.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "env.h"
#include "frontend/perf.h"
#include "guest_abi.h"
#include "hle/hle.h"
#include "memory/memory.h"
#include "rt.h"
#include "ui/code_check.h"
#include "ui/ui.h"

namespace rt::bp_trace {
namespace {

using code_check::Peek;

// One hooked guest function and the way its callee is encoded in the script code.
struct Handler {
    uint64_t address;
    uint64_t kind; // 0: the callee is a function object; 1: a name reference
};

// Install passes pointers to these elements as user data, so the table must live as long as the
// hooks do.
constexpr Handler kHandlers[] = {{0x8D921F8, 1}, {0x8D92250, 0}, {0x8D92260, 1}, {0x8D922E8, 0}};
constexpr uint64_t kPoolSearchStart = 0xDB07000;
constexpr uint64_t kPoolSearchEnd = 0xF697000;
constexpr uint64_t kNotFound = 1; // g_blocks when the pool was searched in vain
// When this byte follows the callee, the next four bytes are the first argument, an integer that
// Call can print.
constexpr uint8_t kIntConstant = 0x1D;
// Longest text of one value, without the closing zero.
constexpr size_t kElementText = 95;
constexpr size_t kArrayShown = 8;
// This limit and the next two bound the walks over guest data, so a looped or garbage chain still
// ends.
constexpr int kMaxClasses = 64;
constexpr int kMaxProperties = 4096;
constexpr int kMaxHops = 3;

// Engine layout: offsets from an object's guest address.
namespace at {
constexpr uint64_t kFrameCode = 32;
constexpr uint64_t kClass = 16;
constexpr uint64_t kName = 24;
constexpr uint64_t kOuter = 32;
constexpr uint64_t kSuper = 64;
constexpr uint64_t kFirstProperty = 80;
constexpr uint64_t kPropertyClass = 8;
constexpr uint64_t kNextProperty = 32;
constexpr uint64_t kPropertyName = 40;
constexpr uint64_t kElementSize = 56;
constexpr uint64_t kValueOffset = 76;
constexpr uint64_t kArrayElement = 120;
constexpr uint64_t kBoolMask = 123;
} // namespace at

// Both lists are filled by Install before the handlers are hooked and only read afterwards, which
// is why Call uses them without a lock. The filters are in lower case.
std::vector<std::string> g_filters;
std::vector<std::string> g_watch;

std::mutex g_lock; // the name pool and the names
// 0 before the search, kNotFound after a vain one, else the guest address of the block table.
uint64_t g_blocks = 0;
std::unordered_map<uint64_t, std::string> g_names;

// The filter's verdict and the finished label for one pair of class and callee.
struct Known {
    bool show = false;
    std::string label;
};
// One map for each thread, so the frequent case, a call already judged, takes no lock.
thread_local std::unordered_map<uint64_t, Known> t_known;

// One property to print, with its offset from the start of the object. For an array, size and mask
// describe one element; path is empty unless the watch has a dot.
struct Watch {
    std::string name;
    std::string type;
    std::string element_type;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint8_t mask = 0;
    std::string path;
};

// Taken before g_lock where both are needed, as printing a watch looks up names. NameOf never
// takes this one, so the order cannot turn round.
std::mutex g_watch_lock; // the watch lists and the property cache
std::unordered_map<uint64_t, std::vector<Watch>> g_watches;
std::unordered_map<std::string, std::optional<Watch>> g_properties;

// An unreadable address reads as zero, which the callers treat like a null pointer or an empty
// value. Where the two must be told apart, Peek is used directly.
template <typename T>
T Read(uint64_t address) {
    return Peek<T>(address).value_or(T{});
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps empty items: "a,,b" gives "a", "" and "b", and an empty text gives one empty item. The
// callers drop them.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// One pool entry: a u16 header (bit 0 wide characters, the length above
// bit 6) and its characters.
std::optional<std::string> Entry(uint64_t address) {
    const std::optional<uint16_t> header = Peek<uint16_t>(address);
    if (!header) return std::nullopt;
    const size_t length = *header >> 6;
    std::string text(length, '\0');
    if ((*header & 1) == 0) {
        if (!code_check::ReadMapped(address + 2, text.data(), length)) return std::nullopt;
        return text;
    }
    for (size_t i = 0; i < length; ++i) {
        const std::optional<uint16_t> unit = Peek<uint16_t>(address + 2 + 2 * i);
        // Wide text is reduced to ASCII, with "?" for anything above it.
        text[i] = !unit ? '\0' : *unit >= 128 ? '?' : static_cast<char>(*unit);
    }
    return text;
}

bool IsFirstBlock(uint64_t word) {
    // The entry "None" takes 2 header bytes and 4 characters, so the next one starts at +6. The
    // cheap tests come first because this runs for each word of the search range.
    return word > 0xFFFF && word % 2 == 0 && Entry(word) == "None" && Entry(word + 6) == "ByteProperty";
}

// Under g_lock: the block table is the aligned word in the search range
// that points at "None" followed by "ByteProperty". Only mapped words are
// read, region by region.
void FindPool() {
    // Set before the search, so a vain search is not repeated for every name.
    g_blocks = kNotFound;
    for (const Region& region : g_mem.Regions()) {
        // Rounds up to the next multiple of 8: 0x1001 becomes 0x1008. A region outside the search
        // range gets hi below lo and is skipped.
        const uint64_t lo = (std::max(region.base, kPoolSearchStart) + 7) / 8 * 8;
        const uint64_t hi = std::min(region.end(), kPoolSearchEnd);
        for (uint64_t address = lo; address + 8 <= hi && g_blocks == kNotFound; address += 8) {
            if (IsFirstBlock(Read<uint64_t>(address))) g_blocks = address;
        }
        if (g_blocks != kNotFound) break;
    }
    if (g_blocks == kNotFound) {
        Log("bp trace: name pool not found: names print as #<index>");
    } else {
        Log("bp trace: the name pool's blocks at 0x%llx", static_cast<unsigned long long>(g_blocks));
    }
}

// Gives the text of a pool index, from the cache if it was asked for before. The first call also
// searches for the pool, with g_lock held, so other threads wait for the result.
std::string NameOf(uint32_t index, uint32_t number) {
    std::lock_guard guard(g_lock);
    const uint64_t key = static_cast<uint64_t>(number) << 32 | index;
    if (const auto cached = g_names.find(key); cached != g_names.end()) return cached->second;
    if (g_blocks == 0) FindPool();
    std::optional<std::string> text;
    if (g_blocks > kNotFound) {
        // The upper bits choose the block, the lower 16 the entry in steps of 2 bytes: index
        // 0x20005 is block 2, byte 10.
        const uint64_t block = Read<uint64_t>(g_blocks + (index >> 16) * 8);
        if (block != 0) text = Entry(block + (index & 0xFFFF) * 2);
    }
    std::string name = text.value_or("#" + std::to_string(index));
    // The stored number is one above the printed one: 3 gives "_2", and 0 means no suffix.
    if (number != 0) name += "_" + std::to_string(number - 1);
    // Names that could not be read are cached as well, so they stay "#<index>" for the rest of the
    // run.
    return g_names[key] = name;
}

// The text of the name reference at the address.
std::string Name(uint64_t reference) { return NameOf(Read<uint32_t>(reference), Read<uint32_t>(reference + 4)); }

// snprintf cuts the text at kElementText characters and always ends it with a zero.
std::string Format(const char* format, auto... values) {
    char text[kElementText + 1];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Turns one value into text by the name of its property type. The mask matters only for booleans,
// which may share a byte with others; the size only for structs and for types that are not
// decoded.
std::string Element(const std::string& type, uint64_t address, uint32_t size, uint8_t mask) {
    std::string text;
    if (type == "ObjectProperty" || type == "ClassProperty") {
        const uint64_t object = Read<uint64_t>(address);
        text = object == 0 ? "none" : Name(object + at::kName);
    } else if (type == "WeakObjectProperty") {
        text = "weak";
    } else if (type == "NameProperty") {
        text = Name(address);
    } else if (type == "BoolProperty") {
        text = (Read<uint8_t>(address) & mask) != 0 ? "true" : "false";
    } else if (type == "IntProperty") {
        return Format("%d", Read<int32_t>(address));
    } else if (type == "FloatProperty") {
        return Format("%g", static_cast<double>(Read<float>(address)));
    } else if (type == "ByteProperty" || type == "EnumProperty") {
        return Format("%u", unsigned(Read<uint8_t>(address)));
    } else if (type == "StructProperty" && size == 12) {
        // Any struct of 12 bytes is shown as three floats, whatever its real members are.
        return Format("(%g, %g, %g)", static_cast<double>(Read<float>(address)),
                      static_cast<double>(Read<float>(address + 4)), static_cast<double>(Read<float>(address + 8)));
    } else {
        return Format("<%s %u bytes>", type.c_str(), size);
    }
    // Names have no length limit of their own, so they are cut here; the formatted cases were cut
    // in Format.
    return text.substr(0, kElementText);
}

Watch Describe(uint64_t property, const std::string& name) {
    Watch watch;
    watch.name = name;
    watch.type = Name(Read<uint64_t>(property + at::kPropertyClass));
    watch.offset = Read<uint32_t>(property + at::kValueOffset);
    watch.size = Read<uint32_t>(property + at::kElementSize);
    watch.mask = Read<uint8_t>(property + at::kBoolMask);
    if (watch.type == "ArrayProperty") {
        const uint64_t element = Read<uint64_t>(property + at::kArrayElement);
        watch.element_type = Name(Read<uint64_t>(element + at::kPropertyClass));
        // Replaces the array's own size and mask with those of the element, which ArrayValue needs
        // as its stride.
        watch.size = Read<uint32_t>(element + at::kElementSize);
        watch.mask = Read<uint8_t>(element + at::kBoolMask);
    }
    return watch;
}

// Under g_watch_lock: the property of that name in the class or its super
// classes.
std::optional<Watch> FindProperty(uint64_t klass, const std::string& name) {
    // Built before the loop below moves klass up the super chain, so the result is stored under
    // the class that was asked for. A failed search is stored too.
    const std::string key = std::to_string(klass) + "/" + name;
    if (const auto cached = g_properties.find(key); cached != g_properties.end()) return cached->second;
    std::optional<Watch> found;
    for (int classes = 0; classes < kMaxClasses && !found; ++classes) {
        uint64_t property = Read<uint64_t>(klass + at::kFirstProperty);
        for (int n = 0; n < kMaxProperties && property != 0; ++n) {
            if (Name(property + at::kPropertyName) == name) {
                found = Describe(property, name);
                // Leaves only the inner loop; the outer one ends because found is set. A property
                // of the class itself therefore wins over one of the same name in a super class.
                break;
            }
            const std::optional<uint64_t> next = Peek<uint64_t>(property + at::kNextProperty);
            if (!next) break;
            property = *next;
        }
        const std::optional<uint64_t> super = Peek<uint64_t>(klass + at::kSuper);
        if (!super || *super == 0) break;
        klass = *super;
    }
    return g_properties[key] = found;
}

// The value at the end of a watch's dotted path, from the object its head
// points at.
std::string PathValue(uint64_t object, const Watch& head) {
    uint64_t target = Read<uint64_t>(object + head.offset);
    std::string path = head.path;
    for (int hops = 0;;) {
        if (target == 0) return "none";
        const size_t dot = path.find('.');
        if (path.starts_with("@") && dot == std::string::npos) {
            // "@1c" as the last step skips the property lookup and prints three floats from 0x1c
            // (28) bytes into the object.
            return Element("StructProperty", target + std::strtoull(path.c_str() + 1, nullptr, 16), 12, 0);
        }
        // Looked up in the class of the object actually pointed at, so properties of a derived
        // class are found as well.
        const std::optional<Watch> property = FindProperty(Read<uint64_t>(target + at::kClass), path.substr(0, dot));
        if (!property) return "?";
        if (dot == std::string::npos) {
            return property->type == "ArrayProperty"
                       ? "?"
                       : Element(property->type, target + property->offset, property->size, property->mask);
        }
        if (property->type != "ObjectProperty") return "?";
        target = Read<uint64_t>(target + property->offset);
        path = path.substr(dot + 1);
        // The head's own pointer does not count, so three more can be followed; a fourth that is
        // not null gives "?". A null one goes round again and becomes "none".
        if (target != 0 && ++hops > kMaxHops) return "?";
    }
}

std::string ArrayValue(uint64_t object, const Watch& watch) {
    const uint64_t data = Read<uint64_t>(object + watch.offset);
    // The element count lies right behind the 8-byte data pointer.
    const uint32_t count = Read<uint32_t>(object + watch.offset + 8);
    std::string text = "[";
    // Bounds the work even if the count is garbage. Ten elements print as the first eight and then
    // ", ...]".
    for (uint32_t i = 0; i < std::min<uint32_t>(count, kArrayShown); ++i) {
        text += (i == 0 ? "" : ", ") + Element(watch.element_type, data + uint64_t(watch.size) * i, watch.size, watch.mask);
    }
    return text + (count <= kArrayShown ? "]" : ", ...]");
}

// Under g_watch_lock: the watches that apply to the class.
const std::vector<Watch>& WatchesOf(uint64_t klass) {
    const auto known = g_watches.find(klass);
    if (known != g_watches.end()) return known->second;
    // Makes the entry even if no watch fits, so the class is resolved only once. The reference
    // stays valid, as FindProperty changes only the other map.
    std::vector<Watch>& watches = g_watches[klass];
    for (const std::string& spec : g_watch) {
        const size_t dot = spec.find('.');
        std::optional<Watch> head = FindProperty(klass, spec.substr(0, dot));
        if (!head) continue;
        if (dot != std::string::npos) {
            // A dotted path needs an object pointer to follow; other types drop the watch for this
            // class.
            if (head->type != "ObjectProperty") continue;
            head->name = spec;
            head->path = spec.substr(dot + 1);
        }
        watches.push_back(*head);
    }
    return watches;
}

std::string Watched(uint64_t object, uint64_t klass) {
    if (g_watch.empty()) return "";
    std::lock_guard guard(g_watch_lock);
    std::string text;
    for (const Watch& watch : WatchesOf(klass)) {
        text += " " + watch.name + "=";
        if (!watch.path.empty()) {
            text += PathValue(object, watch);
        } else if (watch.type == "ArrayProperty") {
            text += ArrayValue(object, watch);
        } else {
            text += Element(watch.type, object + watch.offset, watch.size, watch.mask);
        }
    }
    return text;
}

// An empty filter list lets everything through. Otherwise one filter found anywhere in the label
// is enough, in the class or in the function part.
bool Shown(const std::string& label) {
    if (g_filters.empty()) return true;
    const std::string lower = Lower(label);
    for (const std::string& filter : g_filters) {
        if (lower.find(filter) != std::string::npos) return true;
    }
    return false;
}

// Runs in place of a script-VM handler, with the calling object in x0 and the script frame in x1.
// Names and the filter are worked out only the first time this thread meets a pair of class and
// callee; after that a hidden call costs a few reads and one map lookup.
void Call(GuestContext* context, void* user) {
    const Handler& handler = *static_cast<const Handler*>(user);
    const uint64_t object = context->x[0];
    const uint64_t code = Read<uint64_t>(context->x[1] + at::kFrameCode);
    const uint64_t klass = Read<uint64_t>(object + at::kClass);
    const uint64_t function = handler.kind == 0 ? Read<uint64_t>(code) : 0;
    const uint32_t index = Read<uint32_t>(code);
    // The number of a name reference lies 8 bytes in, not directly behind the index, so the
    // reference takes 12 bytes of script code.
    const uint32_t number = Read<uint32_t>(code + 8);
    // Bit 63 keeps name references apart from the guest addresses used as keys for function
    // objects.
    const uint64_t callee = handler.kind == 0 ? function : (static_cast<uint64_t>(number) << 32 | index | 1ull << 63);
    const auto [entry, fresh] = t_known.try_emplace(klass * 0x9E3779B97F4A7C15ull ^ callee);
    if (fresh) {
        const std::string function_name =
            handler.kind == 0 ? Name(Read<uint64_t>(function + at::kOuter) + at::kName) + "::" + Name(function + at::kName)
                              : NameOf(index, number);
        entry->second.label = Name(klass + at::kName) + ": " + function_name;
        entry->second.show = Shown(entry->second.label);
    }
    if (entry->second.show) {
        // Skips the callee, an 8-byte pointer or a 12-byte name reference, to reach the first
        // argument.
        const uint64_t after = code + (handler.kind == 0 ? 8 : 12);
        const std::string argument =
            Read<uint8_t>(after) == kIntConstant ? "(" + std::to_string(Read<int32_t>(after + 1)) + ")" : "";
        const std::string watched = Watched(object, klass);
        Log("bp: f%llu %s %s%s%s", static_cast<unsigned long long>(perf::Frames()), Name(object + at::kName).c_str(),
            entry->second.label.c_str(), argument.c_str(), watched.c_str());
    }
    // Needed for hidden calls too, or the script call would not happen. It comes after the log
    // line, so the watched values are those from before the call.
    hle::CallOriginal(context, handler.address);
}

} // namespace

void Install() {
    const std::string trace = env::Text("RT_BP_TRACE");
    if (trace.empty()) return;
    // The handler addresses are fixed numbers that fit only matching game code; without a match
    // nothing is hooked.
    if (!code_check::Matches("bp trace", {kHandlers[0].address, kHandlers[1].address, kHandlers[2].address,
                                          kHandlers[3].address})) {
        return;
    }
    for (const std::string& item : Split(trace)) {
        const std::string filter = Lower(item);
        // "all" adds no filter, and an empty list shows everything. In "all,door" the filter
        // "door" still applies.
        if (!filter.empty() && filter != "all") g_filters.push_back(filter);
    }
    for (const std::string& item : Split(env::Text("RT_BP_WATCH"))) {
        if (!item.empty()) g_watch.push_back(item);
    }
    for (const Handler& handler : kHandlers) {
        // The cast only fits the void pointer parameter; Call reads the handler as const again.
        hle::OverrideGuestFunction(code_check::Hex(handler.address), Call, const_cast<Handler*>(&handler));
    }
    Log("bp trace: on (RT_BP_TRACE=%s): script function calls logged as `bp: f<frame> <object> <class>: <function>`",
        trace.c_str());
}

} // namespace rt::bp_trace
