// The general registers of a lifted function kept in its own locals: what a
// word's C text does with the register record's x[0] to x[31], the marks
// the function emitter leaves where the record can be seen (calls, returns,
// tail calls), and the per-function summaries of the registers a function
// may read and write, through its direct callees, over the whole image.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrune {

// Bit n: Xn (n below 31); bit 31: the stack pointer, the record's x[31];
// bit 32 + n: Vn, the record's vreg[n].
using RegisterMask = uint64_t;
inline constexpr RegisterMask kAllRegisters = ~RegisterMask{0};
inline constexpr RegisterMask kGeneralRegisters = 0xffffffffu;
inline constexpr RegisterMask kVectorRegisters = ~kGeneralRegisters;

// What a C text does with c->x[0] to c->x[31] and c->vreg[0] to
// c->vreg[31]. `read`: named other than as the target of a plain
// assignment; `may_write`: assigned, copied into or its address taken;
// `must_write`: a general register assigned by a plain assignment that no
// condition, loop or earlier exit of the text guards. `plain` is false when
// the text names the record's registers other than by a constant index;
// `names_a_copy` when it has a name of its own that a copy would take (so
// it cannot move onto the copies); `vectors_through_record` when it gives
// the record to a callee that may reach the vector registers (the native
// floating-point attempts take their registers whole, not the record).
struct RegisterText {
  RegisterMask read = 0, may_write = 0, must_write = 0;
  bool plain = true;
  bool names_a_copy = false;
  bool vectors_through_record = false;
};
RegisterText ScanRegisterText(const std::string& text);
// The vector register that a word's native attempt (its text, or the text
// of its first piece) writes whole where it keeps its result, and its exact
// helper where it does not; -1 for a text without one. `where`: the
// position of the destination's name in the text.
int AttemptDestination(const std::string& text, size_t* where = nullptr);

// Every c->x[n] of the text replaced by the function's own copy _xn, every
// c->vreg[n] by _vrn (two 64-bit halves, as the record holds them), for
// the registers of `copies`.
std::string RegistersToLocals(const std::string& text, RegisterMask copies = kAllRegisters);
// The stores of the mask's copies into the record (`to_record`), or their
// loads from it, in register order, through the function files' macros
// (RegisterCopyMacros): XS(n) stores _xn into c->x[n], XL(n) loads it,
// XLA(n) loads it as a load of its own (saved_pairs.cpp), VS(n) and VL(n)
// the same as XS and XL for _vrn and c->vreg[n]. A call stores and loads
// a dozen registers at a time, at every call site: the macros keep that
// text a third of its spelled-out length.
std::string RegisterCopies(RegisterMask mask, bool to_record);
// The declaration of the copies of the mask's registers, each starting as
// the record's register (XD(n) and VD(n)).
std::string RegisterLocals(RegisterMask mask);
// The same where the copies of `late` start unloaded: each is loaded in
// front of its first reads (LoadsAtFirstReads).
std::string RegisterLocals(RegisterMask mask, RegisterMask late);
// The definitions of those macros, for the top of a function file.
std::string RegisterCopyMacros();

// The marks in the function emitter's own texts, at the points where the
// record can be seen. Target: a function's image offset, or kRuntime for
// the runtime (which may read and write every register); for the marks
// around a word's exact helper, the registers the helper names.
enum class SyncKind : char {
  kBeforeCall = 'S',  // a call of the target follows
  kAfterCall = 'L',   // the call of the target is over
  kReturn = 'R',      // the function returns to its caller: "return;" follows
                      // (behind the statement for a return's flags, if any)
  kTailCall = 'E',    // the function ends by calling the target
  // Around the call of a word's exact helper behind its native attempt,
  // which runs only when the attempt fails: before it, the registers the
  // helper names (it reads them, or writes part of them, in the record);
  // after it, those it may write.
  kBeforeHelper = 'H',
  kAfterHelper = 'h',
};
inline bool HelperMark(SyncKind kind) { return kind == SyncKind::kBeforeHelper || kind == SyncKind::kAfterHelper; }
inline constexpr uint64_t kRuntime = ~uint64_t{0};
std::string SyncMark(SyncKind kind, uint64_t target = kRuntime);

// A text cut at its marks: pieces of text and marks, in order.
struct SyncPiece {
  bool mark = false;
  std::string text;  // of a piece of text
  SyncKind kind = SyncKind::kReturn;
  uint64_t target = kRuntime;
};
std::vector<SyncPiece> SplitAtMarks(const std::string& text);
bool HasMarks(const std::string& text);
// The text without its marks.
std::string StripMarks(const std::string& text);

// The registers a function may read before it writes them (including those
// it may leave to its caller unwritten) and may write, on every path, with
// its callees; the condition flags it may read before it writes them (as
// flag_liveness.h's masks; a call in front of its first write counts as
// reading all).
struct RegisterSummary {
  RegisterMask reads = kAllRegisters, writes = kAllRegisters;
  uint8_t flags_read = 15;
  // For a function that calls nothing but lifted functions, directly, and
  // returns only to x30: the return addresses of the direct calls of it (as
  // c->pc holds them), and what the code after those calls may read of the
  // record before writing it, on every path, its returns and unknown calls
  // reading all. Its returns to one of those addresses store only their
  // dirty copies of these (where that spares two, or the return tests the
  // address for the flags anyway); to anywhere else every dirty copy.
  std::vector<uint64_t> return_sites;
  RegisterMask exit_keep = kAllRegisters;
  // The return addresses of every direct call of the function, where the
  // code after none of them may read the flags before writing them (empty
  // where one may, or there are too many): its returns to one of these need
  // not store the flags.
  std::vector<uint64_t> flag_sites;
  // A plain function whose returns need not store the flags where they go
  // to the return address that zr_flags_dead_at holds: one of a call
  // through a register whose code writes them before it reads them.
  bool flags_dead_at_slots = false;
  // Whether it keeps its callers' floating-point gate state (its flow's).
  bool keeps_gate = false;
  // Whether it takes the gate state at its start, which a direct call from
  // its file then hands it (its flow's).
  bool takes_gate = false;
  // Return addresses (of direct calls of it or of a function that tail-calls
  // it, at most kMostReturnSites) whose code writes the flags before it can
  // read them where x0 is zero: a return that sets x0 to zero need not store
  // the flags where it goes to one of these.
  std::vector<uint64_t> zero_flag_sites = {};
  // What the code in front of a direct call of it must count as read by the
  // call: the registers it may read before writing them, and those it may
  // leave unwritten on a way that can come out elsewhere than at the call's
  // next word (a return behind a possible write of x30, a failed resume
  // check, a tail call, the runtime). A register it leaves unwritten only on
  // returns through the x30 it was entered with reaches the record's reader
  // only through the code after the call, which reads it or not.
  RegisterMask site_reads = kAllRegisters;
  // What a direct call of it reads: the flags it may read before writing
  // them, where a RET through the x30 it was entered with reads none, and
  // whether such a RET may hand the caller's flags back unwritten (to the
  // call's next word, whose code then reads what it reads).
  uint8_t flags_read_at_calls = 15;
  bool hands_back_flags = false;
  // Whether a direct call or tail call of a lifted function reaches it
  // (SolveDirectCalls): only such calls hand it argument registers.
  bool called_directly = false;
  // The starts of the first and the last function (by address) whose
  // direct call or tail call reaches it: a body that no function of
  // another file calls stays local to its file (SolveDirectCalls).
  uint64_t first_direct_caller = ~uint64_t{0}, last_direct_caller = 0;
  // Whether a call of it may write memory: false where neither its words
  // nor its callees store (SolveMemoryStores).
  bool stores_memory = true;
};
// A call through a register whose site finds a function that keeps to the
// procedure call standard: it reads and writes no register but x0 to x18,
// x29, x30, sp and the vector registers other than v8 to v15, and writes all
// four flags before it reads any (IsPlainCallee of its summary). The site
// calls it with the summary of kPlainCallee, and every other target the
// full way, as the runtime's.
inline constexpr RegisterMask kPlainCallRegisters = 0xffff00ffe007ffffULL;
inline constexpr uint64_t kPlainCallee = ~uint64_t{1};
bool IsPlainCallee(const RegisterSummary& summary);

// Summaries by function start; a target without one reads and writes all;
// kPlainCallee has the plain callees' summary.
class RegisterSummaries {
 public:
  const RegisterSummary& Of(uint64_t target) const;
  void Set(uint64_t start, RegisterSummary summary) { by_start_[start] = summary; }
  size_t size() const { return by_start_.size(); }
  // The return addresses of the calls through a register whose code writes
  // the flags before it can read them, in order: only these go into
  // zr_flags_dead_at, so whatever it holds is one of them.
  std::vector<uint64_t> flags_dead_slot_sites;

 private:
  std::map<uint64_t, RegisterSummary> by_start_;
  static const RegisterSummary kUnknown;
};

// One step of a word for the register passes, in the order of its text.
struct RegisterOp {
  enum Kind : uint8_t {
    kText,    // text on the function's copies: read, must and may writes
    kRecord,  // text on the record: `read` holds the registers it names
    kMark,    // a sync mark
    kStore,   // the dirty copies of `read` stored into the record
  } kind = kText;
  SyncKind sync = SyncKind::kReturn;
  RegisterMask read = 0, must = 0, may = 0;
  // Of a text's writes, those that give the copy the value the record
  // holds (a reload of a saved start value: stack_restores.h): they leave
  // it clean.
  RegisterMask restores = 0;
  // Of those, the ones that hold only where the entry's slot guard finds no
  // store reaching a slot (stack_restores.h).
  RegisterMask guarded_restores = 0;
  uint64_t target = kRuntime;
};
// One reached word (or run of words) of a function: its steps, whether
// execution runs on past the function's end after it, and the nodes that
// can run next.
struct RegisterNode {
  std::vector<RegisterOp> ops;
  bool exits = false;
  std::vector<size_t> next;
  // The dirty copies stored on the way to next[k] alone (none where the
  // vector is shorter).
  std::vector<RegisterMask> next_stores;
};

// A function's nodes with straight runs of nodes and of text steps merged,
// in three flat arrays: the form in which every function's are kept at once.
// Block i holds ops[ops_end of block i-1, ops_end) and its successors
// next[next_end of block i-1, next_end).
struct RegisterFlow {
  struct Block {
    uint32_t ops_end = 0, next_end = 0;
    bool exits = false;
  };
  std::vector<Block> blocks;
  std::vector<RegisterOp> ops;
  std::vector<uint32_t> next;
  // The flags the function may read before it writes them; those a direct
  // call of it reads (RegisterSummary's).
  uint8_t flags_read = 15;
  uint8_t flags_read_at_calls = 15;
  bool hands_back_flags = false;
  // Whether every RET of the function returns through x30.
  bool returns_by_x30 = false;
  // Whether it runs only its own words and their exact fallbacks, writing
  // neither FPCR nor FPSR (FunctionEmitter::KeepsGate).
  bool keeps_gate = false;
  // Whether it takes the floating-point gate state at its start.
  bool takes_gate = false;
  // Whether one of its own words may write memory or leave the lifted code
  // for a helper or the runtime; its direct calls and tail calls count by
  // their callees' summaries.
  bool stores_memory = true;
  // Its direct calls of lifted functions: the callee, the return address
  // and the flags the code there may read before writing them (its calls,
  // returns and ways out reading all), but those that direct calls of
  // lifted functions reached first there read (`through`, their callees).
  struct CallFlags {
    uint64_t callee = 0, return_address = 0;
    uint8_t live = 15;
    std::vector<uint64_t> through;
    // Whether the code there writes the flags before it can read them
    // where x0 is zero (a CBZ or CBNZ of x0 goes first).
    bool dead_where_zero = false;
  };
  std::vector<CallFlags> call_flags;
  // The same for its calls through a register (callee kRuntime).
  std::vector<CallFlags> slot_flags;
};
RegisterFlow CompactFlow(const std::vector<RegisterNode>& nodes);

// The registers a function may write (with its callees') and may read
// before writing, given the summaries of its callees; `self_writes` is the
// function's own write summary (what its caller reloads).
RegisterMask MayWrite(const RegisterFlow& flow, const RegisterSummaries& callees);
RegisterMask ReadsAtEntry(const RegisterFlow& flow, const RegisterSummaries& callees, RegisterMask self_writes);
// The copies that may differ from the record before each node; those of
// `at_entry` already at the start (handed in as arguments).
std::vector<RegisterMask> DirtyBefore(const std::vector<RegisterNode>& nodes,
                                      const RegisterSummaries& callees, RegisterMask at_entry = 0);
// The dirty copies after one op, from those before it.
RegisterMask DirtyAfter(const RegisterOp& op, RegisterMask dirty, const RegisterSummaries& callees);

// The copies that a later word's text reads, or a later store into the
// record stores, after each op of each node, from the dirty copies before
// each node: a copy the callee may have changed comes back from the record
// only when one of these needs it. `end_stores` are stored where execution
// runs on past the function's end.
std::vector<std::vector<RegisterMask>> CopiesUsedAfter(const std::vector<RegisterNode>& nodes,
                                                       const std::vector<RegisterMask>& dirty,
                                                       const RegisterSummaries& callees, RegisterMask local);

// The stores in front of the loops that call out on every turn: the dirty
// copies that a turn's calls store and the loop's own words never write go
// to the record once, on the way into the loop, and not at every turn. A
// loop is the nodes from a back edge's target to its source, every path
// from the target to the source through a call, and so are two or more
// such loops whose nodes cross (each begins inside the one before and ends
// behind it: each is entered from the other); it gets the stores when a
// single node outside leads into it and that node can take them
// (`can_store`). Where that node has other ways out, it gets only the
// copies that every path on those ways stores anyway before writing them
// (its returns storing `return_keep`), so that those ways store them no
// more often. The result: each node's stores (the copies dirty after its
// ops, to store once they are done).
std::vector<RegisterMask> LoopEntryStores(const std::vector<RegisterNode>& nodes,
                                          const std::vector<RegisterMask>& dirty,
                                          const RegisterSummaries& callees, RegisterMask local,
                                          RegisterMask return_keep, const std::vector<bool>& can_store);

// The stores on the ways into a join: where the paths to a function's
// returns join, with nothing on them but words (no call, no text on the
// record), a copy that one way in leaves dirty and another clean goes to the
// record on the first way, unless every path on writes it again; and at a
// join on no cycle, a copy that every path on stores anyway (at a call
// whose callee reads it, in front of a loop, at a return) before it is
// written again. Else it is dirty after the join on both ways and goes to
// the record later on both, its value loaded at the start only for the
// clean one. Per node, per successor, with the stores the nodes' ways have
// already (`next_stores`); `can_store(i, k)` tells whether the way from
// node i to its k-th successor can take stores. `return_keep`: the copies
// every return stores (the function's exit keep where it tests where its
// returns go); the rest wait for the return's test.
std::vector<std::vector<RegisterMask>> JoinStores(const std::vector<RegisterNode>& nodes,
                                                      const std::vector<RegisterMask>& dirty,
                                                      const RegisterSummaries& callees, RegisterMask local,
                                                      RegisterMask return_keep,
                                                      const std::function<bool(size_t, size_t)>& can_store);

// The nodes of a graph (successors by node) that lie on a cycle: a store
// moved onto a way into one could run at every turn instead of once.
std::vector<bool> OnCycles(const std::vector<std::vector<size_t>>& next);

// The general-register copies whose load at the function's start can wait
// for their first reads: wherever a word's text reads such a copy, or a
// store puts it into the record, while on some path it may still hold the
// start's value (not written, and the record's register not changed by a
// callee, a helper or a text on the record since), it does so on every
// path. `before[i][k]`: the copies to load in front of op k of node i.
struct LateLoads {
  RegisterMask registers = 0;
  std::vector<std::vector<RegisterMask>> before;
};
LateLoads LoadsAtFirstReads(const std::vector<RegisterNode>& nodes, const std::vector<RegisterMask>& dirty,
                            const RegisterSummaries& callees, RegisterMask local);

// Summaries of every function from their flows: a fixed point over the
// calls between them, from nothing read or written up.
RegisterSummaries SolveSummaries(const std::map<uint64_t, RegisterFlow>& functions);
// Fills the return sites and exit keeps of the solved summaries: for every
// function that calls nothing but lifted functions, directly, returns only
// through x30 and has at most kMostReturnSites direct calls, from the flows
// of its callers. A caller's resume check after such a function that also
// writes no x30 is never taken.
inline constexpr size_t kMostReturnSites = 8;
void SolveExitKeeps(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries);
// Fills the flag sites of the solved summaries from the callers' flows.
void SolveFlagSites(const std::map<uint64_t, RegisterFlow>& functions, RegisterSummaries& summaries);

}  // namespace kestrune
