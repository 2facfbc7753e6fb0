// The entries of the functions whose frame stays kept (frame_kept_copies.h).
// The body goes into an always inlined fk_<address>(c, zrv_called, zrv_x29,
// zrv_x30) where kEnteredByCall is the argument; f_<address> stays for the
// tables, the runtime and the other files and passes 0. The file's direct
// calls, each with its resume check behind it, go to fc_<address>: one test
// of the entry's stack pointer tells whether the frame's slots lie outside
// the image range the stores reach; there the function comes back to the
// x30 it was entered with, the word after that call, so fc_ passes 1 and
// the entry's x29 and x30, which the restores then take instead of the
// slots' loads. The compiler drops the stores for other callers, the flags
// and the caller's resume check from that copy.
#include <cstdint>
#include <map>
#include <string>

#include "emit_text.h"
#include "frame_kept_copies.h"

namespace kestrune {
namespace {

constexpr char kKeptAlwaysInlined[] = "static inline __attribute__((always_inline)) void ";
constexpr char kKeptLoad[] = "dudori_ldp64(c,";
constexpr char kKeptLoadTail[] = ",&_p0,&_p1);";
constexpr char kKeptAssigned[] = " _x29=_p0; _x30=_p1;";

std::string KeptSignedTerm(int64_t k) {
  return (k < 0 ? " - " : " + ") + std::to_string(k < 0 ? -k : k) + "ULL";
}

// True where the frame's slots [sp + from, sp + to) meet none of the
// stores' [base + from, base + to), as the window masks both: [x, x+n)
// meets [y, y+m) where (x - y + n - 1) & ZR_MEM_MASK < n + m - 1.
std::string FrameOutsideTest(const KeptFrame& frame) {
  if (frame.stores_from >= frame.stores_to) return "1";
  const int64_t n = static_cast<int64_t>(frame.stores_to - frame.stores_from);
  const int64_t m = frame.slots_to - frame.slots_from;
  return "!(((g_module_base + 0x" + Hex(frame.stores_from) + "ULL - c->x[31]" +
         KeptSignedTerm(n - 1 - frame.slots_from) + ") & ZR_MEM_MASK) < " + std::to_string(n + m - 1) + "ULL)";
}

// Whether the body writes the record's x29 only at its exits, where each
// store of it stands on a line that returns (no way's store, no call's).
bool StoresX29OnlyAtExits(const std::string& body) {
  if (body.find("c->x[29]=") != std::string::npos || body.find("c->x[29] =") != std::string::npos) return false;
  for (size_t at = body.find("XS(29)"); at != std::string::npos; at = body.find("XS(29)", at + 1)) {
    const size_t end = body.find('\n', at);
    const std::string line = body.substr(at, end == std::string::npos ? end : end - at);
    if (line.find("return;") == std::string::npos || line.find("goto L_") != std::string::npos) return false;
  }
  return true;
}

// The restore at `address` in `body` taking the entry's x29 and x30 in the
// copy that fc_ enters: the pair load of the slots becomes the arguments'
// values there, x29 the record's where it still holds the entry's. A text
// of another form stays: it loads the slots, which hold the same values.
void TakeEntryValuesAt(std::string& body, uint64_t address, bool x29_in_record) {
  const size_t word = body.find("/* " + Hex(address) + ": ");
  if (word == std::string::npos) return;
  const size_t end = body.find("\n    /* ", word + 1);
  const size_t load = body.find(kKeptLoad, word);
  if (load == std::string::npos || load > end) return;
  const size_t tail = body.find(kKeptLoadTail, load);
  if (tail == std::string::npos || tail > end || body.find(';', load) != tail + sizeof kKeptLoadTail - 2 ||
      body.compare(tail + sizeof kKeptLoadTail - 1, sizeof kKeptAssigned - 1, kKeptAssigned) != 0)
    return;
  body.insert(load, std::string("if (zrv_called) _p0=") + (x29_in_record ? "c->x[29]" : "zrv_x29") +
                        ", _p1=zrv_x30; else ");
}

// The kept function's text (from its "void f_" line to its closing brace)
// as the copy and its two entries.
std::string KeptEntriesText(const std::string& address, const std::string& body, const KeptFrame& frame) {
  const std::string copy = "fk_" + address;
  std::string text = std::string(kKeptAlwaysInlined) + copy +
                     "(GuestContext* c, int zrv_called, uint64_t zrv_x29, uint64_t zrv_x30) {\n#pragma push_macro(\"" +
                     kEnteredByCall + "\")\n#undef " + kEnteredByCall + "\n#define " + kEnteredByCall +
                     " zrv_called\n";
  std::string own = body;
  const bool x29_in_record = frame.callees_keep_x29 && StoresX29OnlyAtExits(body);
  for (uint64_t restore : frame.restores) TakeEntryValuesAt(own, restore, x29_in_record);
  text += own + "#pragma pop_macro(\"" + kEnteredByCall + "\")\n}\n";
  text += "ZR_INLINED\nvoid f_" + address + "(GuestContext* c) { " + copy + "(c, 0, 0, 0); }\n";
  text += std::string(kKeptAlwaysInlined) + "fc_" + address + "(GuestContext* c) {\n    if (DUDORI_LIKELY(" +
          FrameOutsideTest(frame) + ")) " + copy + "(c, 1, c->x[29], c->x[30]);\n    else " + copy +
          "(c, 0, 0, 0);\n}\n";
  return text;
}

// The file's direct calls `f_<address>(c);` with their resume checks on the
// next line go to fc_<address>.
std::string WithKeptCalls(const std::string& functions, const std::string& address) {
  const std::string call = "f_" + address + "(c);";
  std::string text;
  size_t copied = 0;
  for (size_t at = functions.find(call); at != std::string::npos; at = functions.find(call, at + 1)) {
    if (at > 0 && IdentifierChar(functions[at - 1])) continue;
    const size_t line_end = functions.find('\n', at);
    const size_t check = line_end == std::string::npos ? line_end : functions.find_first_not_of(' ', line_end + 1);
    if (check == std::string::npos || functions.compare(check, 13, "if (c->pc != ") != 0) continue;
    text.append(functions, copied, at - copied);
    text += "fc_" + address + "(c);";
    copied = at + call.size();
  }
  return text.append(functions, copied, std::string::npos);
}

}  // namespace

std::string WithKeptFrameEntries(const std::string& functions, const std::map<uint64_t, KeptFrame>& kept) {
  std::string text = functions, declarations;
  for (const auto& [start, frame] : kept) {
    const std::string address = Hex(start);
    const std::string opening = "ZR_INLINED\nvoid f_" + address + "(GuestContext* c) {\n";
    const size_t at = text.find(opening);
    const size_t body = at == std::string::npos ? at : at + opening.size();
    const size_t close = body == std::string::npos ? body : text.find("\n}\n", body - 1);
    if (close == std::string::npos) continue;
    const std::string entries = KeptEntriesText(address, text.substr(body, close + 1 - body), frame);
    text = WithKeptCalls(text.substr(0, at), address) + entries + WithKeptCalls(text.substr(close + 3), address);
    declarations += std::string(kKeptAlwaysInlined) + "fc_" + address + "(GuestContext* c);\n";
  }
  return declarations + text;
}

}  // namespace kestrune
