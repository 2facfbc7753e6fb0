// Byte-copy and byte-fill loops run at once. A string function's byte loop
//     ldrb wT, [xS, xI]; strb wT, [xD, xI]; add xI, xI, #1; cmp xI, xN; b.ne
// copies N - I bytes, one load and one store each. Called for a few bytes
// (a 4-byte read through memcpy), its byte stores followed by a wider load of
// the copy wait for the stores to drain (store forwarding cannot join them),
// and every pass masks two addresses. In the direct memory mode the loop now
// tries zr_copy_bytes on entry: where both ranges lie inside the window and
// the destination does not start inside the source's bytes after its first
// (so no byte the loop stores is one it loads later), it copies them in
// wider accesses and leaves the loop's registers and flags as the loop's last
// pass leaves them: I = N, T the last byte, the compare's flags of equal
// values. Otherwise the loop runs as it was. memset's loop
//     strb wV, [xP], #1; cmp xP, xE; b.ne
// (a list node's fields cleared: a few passes a call, each masking its
// address) tries zr_fill_bytes the same way: where the E - P bytes lie inside
// the window it stores them in wider stores and leaves P = E and the
// compare's flags of equal values. A short function holding a copy loop is
// inlined into its callers in the file (ZR_INLINED), as the compiler did
// before the attempt made its text longer: there the count and the pointers
// the caller stored into the record come through as values. One holding
// only a fill loop is left to the compiler: memset forced into lz's
// compressor cost its hot loop more than the fill spared.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "a64.h"
#include "emit_text.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// The registers of a byte-copy loop.
struct CopyLoop {
  unsigned byte, source, destination, index, end;
};

// The registers of a byte-fill loop.
struct FillLoop {
  unsigned value, pointer, end;
};

// LDRB/STRB Wt, [Xn, Xm] (LSL #0) and the loop's ADD Xi, Xi, #1.
bool IsByteAccess(uint32_t w, bool load) { return (w & 0xffe0fc00) == (load ? 0x38606800u : 0x38206800u); }
bool IsStepByOne(uint32_t w) { return (w & 0xfffffc00) == 0x91000400 && a64::Rd(w) == a64::Rn(w); }

// The loop of five words at `first` whose last is B.NE back to `first`, if
// it is a byte copy with five distinct registers but for the pointers, none
// of them SP or ZR.
bool MatchCopyLoop(const Image& image, uint64_t first, CopyLoop& loop) {
  const uint32_t load = image.Word(first), store = image.Word(first + 4), step = image.Word(first + 8);
  const uint32_t compare = image.Word(first + 12), branch = image.Word(first + 16);
  if (!IsByteAccess(load, true) || !IsByteAccess(store, false) || !IsStepByOne(step) ||
      !a64::IsCompareRegisters64(compare) || !a64::IsBranchBackNe(branch, 16))
    return false;
  loop = {a64::Rd(load), a64::Rn(load), a64::Rn(store), a64::Rm(load), 0};
  if (a64::Rd(store) != loop.byte || a64::Rm(store) != loop.index || a64::Rd(step) != loop.index) return false;
  const unsigned a = a64::Rn(compare), b = a64::Rm(compare);
  if (a != loop.index && b != loop.index) return false;
  loop.end = a == loop.index ? b : a;
  for (unsigned reg : {loop.byte, loop.source, loop.destination, loop.index, loop.end})
    if (reg == 31) return false;
  for (unsigned reg : {loop.source, loop.destination, loop.end})
    if (reg == loop.byte || reg == loop.index) return false;
  return loop.byte != loop.index && loop.end != loop.index;
}

// STRB Wv, [Xp], #1 (post-index), and the fill loop of three words at
// `first` whose last is B.NE back to `first`: P stepped to E, none of the
// three SP or ZR, P neither of the others.
bool IsByteStoreStepped(uint32_t w) { return (w & 0xfffffc00) == 0x38001400; }

bool MatchFillLoop(const Image& image, uint64_t first, FillLoop& loop) {
  const uint32_t store = image.Word(first), compare = image.Word(first + 4), branch = image.Word(first + 8);
  if (!IsByteStoreStepped(store) || !a64::IsCompareRegisters64(compare) || !a64::IsBranchBackNe(branch, 8)) return false;
  loop = {a64::Rd(store), a64::Rn(store), 0};
  const unsigned a = a64::Rn(compare), b = a64::Rm(compare);
  if (a != loop.pointer && b != loop.pointer) return false;
  loop.end = a == loop.pointer ? b : a;
  for (unsigned reg : {loop.value, loop.pointer, loop.end})
    if (reg == 31) return false;
  return loop.value != loop.pointer && loop.end != loop.pointer;
}


// A byte loop at a label, either kind: whether it copies, its last word,
// the registers its text names, the attempt in front of it up to the brace
// that opens what a successful attempt leaves (`written`, then the stepped
// register at its end).
struct ByteLoop {
  bool copies = false;
  uint64_t last = 0;
  std::vector<unsigned> registers;
  std::string attempt, written;
  unsigned stepped = 0, end = 0;
};

bool MatchByteLoop(const Image& image, uint64_t first, uint64_t function_end, ByteLoop& found) {
  CopyLoop copy;
  FillLoop fill;
  if (first + 16 < function_end && MatchCopyLoop(image, first, copy)) {
    const std::string at = GeneralRegisterLocal(copy.index);
    found = {true, first + 16, {copy.byte, copy.source, copy.destination, copy.index, copy.end},
             "const uint64_t _cb = " + std::string(kCopyBytes) + "(" + GeneralRegisterLocal(copy.destination) + " + " + at + ", " +
                 GeneralRegisterLocal(copy.source) + " + " + at + ", " + GeneralRegisterLocal(copy.end) + " - " + at +
                 ");\n      if (_cb <= 0xffULL) { ",
             GeneralRegisterLocal(copy.byte) + " = _cb; ", copy.index, copy.end};
    return true;
  }
  if (first + 8 < function_end && MatchFillLoop(image, first, fill)) {
    const std::string from = GeneralRegisterLocal(fill.pointer);
    found = {false, first + 8, {fill.value, fill.pointer, fill.end},
             "if (" + std::string(kFillBytes) + "(" + from + ", " + GeneralRegisterLocal(fill.value) + ", " + GeneralRegisterLocal(fill.end) +
                 " - " + from + ")) { ",
             "", fill.pointer, fill.end};
    return true;
  }
  return false;
}

// Whether every call in the text that passes the context is the loop's byte
// load or store: no hook, helper or lifted function.
bool OnlyByteAccesses(const std::string& text) {
  for (size_t at = text.find("(c"); at != std::string::npos; at = text.find("(c", at + 2)) {
    if (at + 2 >= text.size() || (text[at + 2] != ')' && text[at + 2] != ',')) continue;
    size_t start = at;
    while (start > 0 && IdentifierChar(text[start - 1])) --start;
    const std::string name = text.substr(start, at - start);
    if (name != "dudori_load8" && name != "dudori_store8") return false;
  }
  return true;
}

}  // namespace

std::string EqualCompareResults(const std::string& text, const std::string& value) {
  std::string results;
  for (const auto& [flag, bit] : {std::pair{"_nf", "0"}, {"_zf", "1"}, {"_cf", "1"}, {"_vf", "0"}})
    if (text.find(std::string(flag) + "=") != std::string::npos) results += std::string(" ") + flag + "=" + bit + ";";
  if (text.find("_ka=") != std::string::npos) results += " _ka=" + value + "; _kb=" + value + ";";
  // The compare's mark of the flags' source, for a return that computes
  // them from _ka and _kb.
  const size_t source = text.find("_kf=");
  if (source != std::string::npos) results += " " + text.substr(source, text.find(';', source) + 1 - source);
  return results;
}

void FunctionEmitter::RunByteLoopsAtOnce() {
  if (!options_.direct_mem || options_.trace_pc == 2 || LooksLikeData(spans_)) return;
  bool copied = false;
  const std::set<uint64_t> labels = Labels();
  for (uint64_t first : labels) {
    ByteLoop loop;
    if (!MatchByteLoop(image_, first, function_.end, loop)) continue;
    bool plain = true;
    for (uint64_t p = first; p <= loop.last; p += 4)
      plain = plain && Reached(p) && !options_.modded_words.count(p) && (p == first || !labels.count(p));
    const std::string h = Hex(first), label = "\nL_" + h + ":;\n";
    const size_t label_at = body_.find(label, frame_end_);
    if (!plain || label_at == std::string::npos) continue;
    const size_t text_at = label_at + label.size();
    // The loop's text as the passes left it, on the copies, with its back
    // edge as its only jump: right after the label (the first word's
    // comment), or, where the counted loops' pass tested it against the
    // window, its masked copy (from LM_ to LE_, the loop's exit), the
    // unmasked one made from the same text.
    const bool counted = body_.compare(text_at, 8, "    if (") == 0;
    const std::string jump = counted ? "goto LM_" + h + ";" : "goto L_" + h + ";";
    const size_t masked = counted ? body_.find("\nLM_" + h + ":;\n", text_at) : text_at;
    const size_t loop_at = masked == std::string::npos ? masked : counted ? masked + 7 + h.size() : text_at;
    const size_t jump_at = loop_at == std::string::npos ? loop_at : body_.find(jump, loop_at);
    const size_t line_end = jump_at == std::string::npos ? jump_at : body_.find('\n', jump_at);
    if (line_end == std::string::npos || body_.compare(loop_at, 7, "    /* ") != 0) continue;
    if (counted && body_.compare(line_end + 1, 5 + h.size(), "LE_" + h + ":;") != 0) continue;
    const std::string text = body_.substr(loop_at, line_end + 1 - loop_at);
    if (text.find("/* " + Hex(loop.last) + ": ") == std::string::npos) continue;
    for (const char* other : {"return", "c->", "XS(", "XL(", "FS(", "FL(", "RT_PC", "ZR_MEM_IN", "zr_in_"})
      plain = plain && text.find(other) == std::string::npos;
    plain = plain && OnlyByteAccesses(text) && text.find("goto ") == jump_at - loop_at &&
            text.find("goto ", jump_at - loop_at + 5) == std::string::npos;
    for (unsigned reg : loop.registers) plain = plain && text.find(GeneralRegisterLocal(reg)) != std::string::npos;
    if (!plain) continue;
    const std::string results = loop.written + GeneralRegisterLocal(loop.stepped) + " = " + GeneralRegisterLocal(loop.end) + ";" +
                                EqualCompareResults(text, GeneralRegisterLocal(loop.end));
    const std::string exit = (counted ? "LE_" : "LX_") + h;
    std::string fast = "    { " + loop.attempt + results + " goto " + exit + "; } }\n";
    if (!counted) {
      // The back edge skips the attempt, taken once on entry.
      body_.insert(line_end + 1, exit + ":;\n");
      body_.replace(jump_at, jump.size(), "goto LC_" + h + ";");
      fast += "LC_" + h + ":;\n";
    }
    body_.insert(text_at, fast);
    copied = copied || loop.copies;
  }
  if (!copied || function_.end - function_.start >= kShortFunctionBytes) return;
  const size_t signature = body_.find("void " + FnName(function_.start) + "(GuestContext* c) {\n");
  if (signature != std::string::npos) body_.insert(signature, std::string(kInlined) + "\n");
}

std::string CopyBytesHelper() {
  return std::string(
             "/* Copies n bytes from guest address s to d as a forward byte loop would,\n"
             "   where both ranges lie inside the window and d is not in (s, s + n):\n"
             "   every byte is loaded before a store can change it. The last byte, or\n"
             "   ~0 where it copies nothing. */\n"
             "static inline __attribute__((always_inline)) uint64_t ") +
         kCopyBytes +
         "(uint64_t d, uint64_t s, uint64_t n) {\n"
         "    if (n - 1 >= ZR_MEM_MASK || (d | s | (d + n) | (s + n)) > ZR_MEM_MASK || d - s - 1 < n - 1) return ~0ULL;\n"
         "    const uintptr_t hd = ZR_MEM_IN(d), hs = ZR_MEM_IN(s);\n"
         "    const uint64_t last = *(const uint8_t*)(hs + n - 1);\n"
         "    if (n >= 8) {\n"
         "        const uint64_t tail = *(const zr_u64*)(hs + n - 8);\n"
         "        for (uint64_t k = 0; k < n - 8; k += 8) *(zr_u64*)(hd + k) = *(const zr_u64*)(hs + k);\n"
         "        *(zr_u64*)(hd + n - 8) = tail;\n"
         "    } else if (n >= 4) {\n"
         "        const uint32_t head = *(const zr_u32*)hs, tail = *(const zr_u32*)(hs + n - 4);\n"
         "        *(zr_u32*)hd = head;\n"
         "        *(zr_u32*)(hd + n - 4) = tail;\n"
         "    } else {\n"
         "        const uint8_t head = *(const uint8_t*)hs, middle = *(const uint8_t*)(hs + n / 2);\n"
         "        *(uint8_t*)hd = head;\n"
         "        *(uint8_t*)(hd + n / 2) = middle;\n"
         "        *(uint8_t*)(hd + n - 1) = (uint8_t)last;\n"
         "    }\n"
         "    return last;\n"
         "}\n";
}

std::string FillBytesHelper() {
  return std::string(
             "/* Stores n copies of the byte v from guest address d on, as a forward\n"
             "   byte loop would, where the n bytes lie inside the window; 0 where it\n"
             "   stores nothing. */\n"
             "static inline __attribute__((always_inline)) int ") +
         kFillBytes +
         "(uint64_t d, uint64_t v, uint64_t n) {\n"
         "    if (n - 1 >= ZR_MEM_MASK || (d | (d + n)) > ZR_MEM_MASK) return 0;\n"
         "    const uintptr_t hd = ZR_MEM_IN(d);\n"
         "    const uint64_t word = (uint8_t)v * 0x0101010101010101ULL;\n"
         "    if (n >= 8) {\n"
         "        for (uint64_t k = 0; k < n - 8; k += 8) *(zr_u64*)(hd + k) = word;\n"
         "        *(zr_u64*)(hd + n - 8) = word;\n"
         "    } else if (n >= 4) {\n"
         "        *(zr_u32*)hd = (uint32_t)word;\n"
         "        *(zr_u32*)(hd + n - 4) = (uint32_t)word;\n"
         "    } else {\n"
         "        *(uint8_t*)hd = (uint8_t)word;\n"
         "        *(uint8_t*)(hd + n / 2) = (uint8_t)word;\n"
         "        *(uint8_t*)(hd + n - 1) = (uint8_t)word;\n"
         "    }\n"
         "    return 1;\n"
         "}\n";
}

std::string InlinedMacro() {
  return std::string("#ifdef __clang__\n#define ") + kInlined + " __attribute__((always_inline))\n#else\n#define " +
         kInlined + "\n#endif\n";
}

}  // namespace kestrune
