// Which condition flags a lifted function's words must store: a backward
// liveness pass over the words of one function, and the text edit that
// drops the stores of flags no later word, call, return or hook can read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

// N, Z, C and V as bits of a mask, in the order of NZCV.
inline constexpr uint8_t kFlagV = 1, kFlagC = 2, kFlagZ = 4, kFlagN = 8, kAllFlags = 15;

// What an instruction word does to the flags by the architecture: the flags
// it reads and the flags it always writes (every flag-setting instruction
// writes all four on every path).
struct FlagEffect {
  uint8_t reads = 0;
  uint8_t writes = 0;
};
FlagEffect ArchFlagEffect(uint32_t word);
// The flags a condition code (0 to 15) tests.
uint8_t ConditionFlags(unsigned cond);

// The flags that a C text reads (`assigned` false) or assigns (`assigned`
// true) through c->n, c->z, c->c and c->v.
uint8_t FlagsInText(const std::string& text, bool assigned);
// True when a word's text leaves the function, calls lifted code or reaches
// the runtime, so that others can see the register record.
bool ExposesRecord(const std::string& text);
// The text without its assignments to the flags in `dead`; a flag-update
// block left without any assignment goes as a whole.
std::string DropFlagStores(const std::string& text, uint8_t dead);

// A plain add or subtract compare's flag update computed again from the
// operands it keeps in _ka and _kb, as one statement; "" for any other text.
std::string UpdateFromKeptOperands(const std::string& text);
// The same for a conditional compare that keeps its condition in _kc too:
// its update where the condition held and where it failed, each assigning
// all four flags; false for another text.
bool UpdatesFromKeptCondition(const std::string& text, std::string& held, std::string& failed);

// The text with every c->n, c->z, c->c and c->v of the flags in `mask`
// replaced by the function's own copy: _nf, _zf, _cf and _vf.
std::string FlagsToLocals(const std::string& text, uint8_t mask);
// The C statements that copy the flags in `mask` into the record
// (`to_record`) or back into the function's copies, in the order N, Z, C,
// V, through the function files' macros (FlagCopyMacros): FS(n) stores
// _nf into c->n, FL(n) loads it.
std::string FlagCopies(uint8_t mask, bool to_record);

// The flags whose copies a text loads back from the record (FL(k)).
uint8_t FlagsLoadedInText(const std::string& text);

// The declaration of the function's copies of the flags in `mask`, each
// starting as the record's flag (FD(n)).
std::string FlagLocals(uint8_t mask);
// The definitions of those macros, for the top of a function file.
std::string FlagCopyMacros();

// One reached word of a function for the passes: the flags it reads
// before it writes any, the flags it writes, and where execution can go
// next.
struct FlagNode {
  uint8_t reads = 0;
  uint8_t writes = 0;
  // The record can be seen at this word (a call, a return, a hook): the
  // flags of `exposed` are live before it, every flag but where the word is
  // a call or a tail call of a function whose summary says which flags it
  // may read before it writes them (it writes the others on every path).
  bool exposes = false;
  uint8_t exposed = kAllFlags;
  // A conditional branch out of the function: the record is seen only
  // where it is taken, and the words after it go on with the flags.
  bool passes = false;
  // A direct call whose callee may hand the flags back unwritten to the
  // word after the call: the flags live there are live before it too.
  bool hands_back = false;
  // Execution leaves the function after this word: the flags of
  // `exit_live` are live after it, every flag but where the function runs
  // on into one whose summary says which flags it may read first.
  bool exits = false;
  uint8_t exit_live = kAllFlags;
  // Indices of the words that can run next inside the function.
  std::vector<size_t> next;
};
// The flags live after each node.
std::vector<uint8_t> LiveFlagsAfter(const std::vector<FlagNode>& nodes);

// How a word changes which of the function's copies of the flags differ
// from the record: it makes the `cleans` flags equal (by a copy either way)
// and then the `dirties` ones different (by writing the copy).
struct FlagSync {
  uint8_t cleans = 0;
  uint8_t dirties = 0;
};
// The flags whose copies may differ from the record before each node,
// from node 0 (the function's start) on; `way_stores` (per node, per
// successor, none where shorter) are stored on the way to that successor.
std::vector<uint8_t> DirtyFlagsBefore(const std::vector<FlagNode>& nodes, const std::vector<FlagSync>& syncs,
                                      const std::vector<std::vector<uint8_t>>* way_stores = nullptr);

}  // namespace kestrune
