// The function emitter: one discovered guest function into one C function,
// word by word, with its labels, branches, calls and shared FP helpers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis.h"
#include "double_grids.h"
#include "emit.h"
#include "flag_liveness.h"
#include "frame_kept_copies.h"
#include "image.h"
#include "register_liveness.h"
#include "scratch_file.h"

namespace kestrune {

// The emitters that turn the words the function emitter does not handle
// itself into C. Tests replace them to see the routing alone.
struct WordEmitters {
  bool (*translate)(uint32_t insn, uint64_t pc, std::string& out, bool* unhandled);
  bool (*vector)(uint32_t insn, std::string& out);
  bool (*vector_fp)(uint32_t insn, const std::string& gate, const std::string& fallback,
                    std::string& out);
  // Two words, the second right after the first, as one text; null for
  // none.
  bool (*vector_pair)(uint32_t first, uint32_t second, std::string& out);

  // The translator and the vector emitter of the lifter.
  static WordEmitters Lifter();
};

// Bit n of `known` where Vn's low lane holds the single bits[n] and its
// other lanes zeros; bit n of `whole_doubles` where Vn's low double is a
// whole number (an integer's conversion); `doubles`: the grids of low
// doubles and the small integers (double_grids.h).
struct KnownFpValues {
  uint32_t known = 0;
  std::array<uint32_t, 32> bits{};
  uint32_t whole_doubles = 0;
  KnownDoubleGrids doubles;
};

class FunctionEmitter {
 public:
  FunctionEmitter(const Image& image, const Analysis& analysis, const EmitOptions& options,
                  EmitStats& stats, WordEmitters emitters = WordEmitters::Lifter());

  // The complete C text of the function. Throws on a word it must refuse
  // and on reads past the image.
  std::string Emit(const Function& function);

  // Emit in two halves, so that a whole image is translated once although
  // its functions' register copies wait for the summaries of all of them.
  // Translate: every word's text, the conditions and the flags; returns
  // what the words do with the general registers, for the summaries (see
  // SummarizeRegisters).
  RegisterFlow Translate(const Function& function);
  // The translated function, kept in a scratch file until the summaries
  // are known, and back.
  void SaveTranslation(ScratchFile& file) const;
  void LoadTranslation(const Function& function, ScratchFile& file);
  // The rest of Emit for the function translated or loaded last: the
  // register copies and the function's end.
  std::string Finish();
  // The callees' summaries the register copies of the functions emitted
  // from now on go by; without them every callee reads and writes all.
  void UseSummaries(const RegisterSummaries* summaries) { summaries_ = summaries; }
  // The functions whose frame stays kept: their returns name kEnteredByCall.
  void UseKeptFrames(const std::map<uint64_t, KeptFrame>* kept) { kept_frames_ = kept; }

  // One word at image offset p of the current function.
  void Instruction(uint64_t p, uint32_t word);
  // A word that switchable mods replace: (mod index, replacement word).
  void ModdedInstruction(uint64_t p, const std::vector<std::pair<uint64_t, uint32_t>>& mods);

  // Appends four spaces, the text and a newline to the body.
  void Line(const std::string& text);
  // The statement of a direct branch to image offset t.
  std::string Goto(uint64_t target);
  // The statement that follows a call returning to image offset r.
  std::string ResumeCheck(uint64_t return_offset) const;
  // "fp_" + the word in 8 lower-case hexadecimal digits.
  static std::string FpName(uint32_t word);

  // Shared FP helper bodies by instruction word, over all functions so far.
  const std::map<uint32_t, std::string>& Helpers() const { return helpers_; }
  // Distinct words the vector emitter wrote, over all functions so far.
  size_t VectorEncodings() const { return vector_words_.size(); }

 private:
  // Where one reached word's text lies in the body.
  struct WordSpan {
    uint64_t p;
    size_t begin, end;
    bool modded;
    // The text of the shared helper the word calls, if it calls one.
    std::string helper_text;
    // The translator reported the word unhandled.
    bool unhandled;
    // The last word of the span: a run of words not translated is one span.
    uint64_t last;
    // The flags the word's condition no longer reads: it tests the operands
    // of the compare before it instead.
    uint8_t folded_reads;
    // A floating-point run's first word: the registers the run writes
    // whole, as a register mask (bit 32 + n: Vn; bit n: Xn, by its integer
    // words), and the flags it sets where it is kept (its last compare's).
    uint64_t run_writes;
    uint8_t run_flags;
  };
  void TranslateFunction(const Function& function, RegisterFlow* flow);
  void SetFunction(const Function& function);
  std::vector<WordSpan> EmitWords(const Function& function);
  bool WordsMayStore() const;
  std::vector<std::vector<size_t>> Successors(const std::vector<WordSpan>& spans,
                                              std::vector<bool>& exits) const;
  void RunJumps(const std::vector<WordSpan>& spans, std::vector<std::vector<size_t>>& next,
                std::vector<bool>& exits) const;
  std::vector<bool> Reachable() const;
  void FoldConditions(std::vector<WordSpan>& spans);
  std::vector<FlagNode> FlagNodes(const std::vector<WordSpan>& spans, const RegisterSummaries* callees) const;
  FlagNode FlagNodeOf(const WordSpan& span, const RegisterSummaries* callees) const;
  uint8_t FlagsReadAtEntry(const std::vector<WordSpan>& spans) const;
  uint8_t FlagsReadAtCalls(const std::vector<WordSpan>& spans, bool& hands_back) const;
  uint8_t FlagsReadFrom(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes, size_t first,
                        std::vector<uint64_t>* calls) const;
  void KeepFlagsInLocals(std::vector<WordSpan>& spans);
  uint8_t FlagsOnTheTakenWay(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                             const std::vector<uint8_t>& live, const std::set<uint64_t>& labels, size_t i,
                             std::string& taken) const;
  size_t CompareOfBranch(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                         const std::vector<bool>& quiet, const std::set<uint64_t>& labels, const std::string& body,
                         size_t i, std::string& run_label) const;
  void DecideBranchInCompare(std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                             const std::vector<bool>& quiet, const std::set<uint64_t>& labels, size_t i,
                             std::string& body, std::string& text) const;
  bool ReturnsByX30() const;
  void CallSiteFlags(const std::vector<WordSpan>& spans, RegisterFlow& flow) const;
  // The returns that set x0 to zero (emit_zero_returns.cpp).
  bool FlagsDeadWhereZero(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                          const std::vector<uint8_t>& live, size_t call) const;
  std::vector<bool> ReturnsThroughStartX30(const std::vector<WordSpan>& spans,
                                           const std::vector<FlagNode>& nodes) const;
  std::vector<std::vector<bool>> ZeroReturnWays(const std::vector<WordSpan>& spans,
                                                const std::vector<FlagNode>& nodes,
                                                const std::vector<bool>& uses_record) const;
  std::string ZeroReturnStores(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                               const std::set<uint64_t>& labels, size_t i, size_t k, uint8_t flags,
                               std::string* update) const;
  // Whether a call through a register returning there sets zr_flags_dead_at.
  bool FlagsDeadAtReturn(uint64_t return_address) const;
  // What the returns to calls whose code writes the flags before reading
  // them do instead of storing them: per node, the statement a return runs
  // in front of itself, and the one that sets _kf to the source of the
  // flags behind a word's text ("" for none); whether the function keeps _kf.
  // The returns whose flags come from other words (`in_copies`) store the
  // copies only behind the test `elsewhere`.
  struct ReturnFlags {
    std::vector<std::string> lines;
    std::vector<std::string> marks;
    std::vector<bool> in_copies;
    std::string elsewhere;
    bool keeps_source = false;
    // Per call of another function, the update of one compare that alone
    // gives the flags it stores (empty where none does).
    std::vector<std::string> handing;
  };
  // The flags the function's calls of itself hand it (handed_flags.cpp):
  // the calls that hand them (per node), their statement marked, and the
  // callee's marked stores, in front of a word (`front`) or on the way to a
  // successor (`ways`); no calls where it hands none.
  struct HandedFlagPlan {
    std::vector<bool> calls;
    std::string call_line;
    std::string stores;
    std::vector<bool> front;
    std::vector<std::vector<bool>> ways;
  };
  HandedFlagPlan HandedFlags(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                             const std::vector<bool>& uses_record, const std::vector<std::string>& lines,
                             uint8_t local) const;
  static size_t ReturnMarkEnd(const std::string& text);
  static size_t FullWayOfPlainCall(const std::string& text);
  static size_t DefaultWayOfTable(std::string_view text);
  bool StoresOnTableWay(const WordSpan& span, const FlagNode& node, bool on_record) const;
  ReturnFlags DeferredReturnFlags(const std::vector<WordSpan>& spans, std::vector<FlagNode>& nodes,
                                  const std::vector<bool>& uses_record) const;
  std::string ExitStores(RegisterMask stores, bool flags_tested) const;
  // The disjunct in front of a return's test of its direct calls' return
  // addresses where every return goes to the x30 the function was entered
  // with and those addresses are all of its direct calls' (kEnteredByCall);
  // else empty.
  std::string EnteredByCallTest() const;
  bool HasLoop() const;
  bool AddFlagJoinStores(const std::vector<WordSpan>& spans, const std::vector<FlagNode>& nodes,
                         const std::vector<FlagSync>& syncs, const std::vector<uint8_t>& stores,
                         const std::vector<bool>& on_record, const std::vector<bool>& table,
                         const std::vector<uint8_t>& dirty, const std::vector<uint8_t>& live, uint8_t local,
                         std::vector<std::vector<uint8_t>>& ways) const;
  std::vector<RegisterNode> RegisterNodes(const std::vector<WordSpan>& spans,
                                          bool* vectors_through_record = nullptr) const;
  void KeepRegistersInLocals(const std::vector<WordSpan>& spans, bool copies);
  // The argument registers the function's entry reads that its calls of
  // itself hand it as host arguments, or 0 (handed_arguments.cpp).
  RegisterMask HandedArguments(const std::vector<RegisterNode>& nodes, RegisterMask local) const;
  // Whether its first conditional branch may lead straight to a return.
  bool MayReturnQuickly() const;
  bool AddJoinStores(const std::vector<WordSpan>& spans, std::vector<RegisterNode>& nodes,
                     const std::vector<RegisterMask>& dirty, const RegisterSummaries& summaries,
                     RegisterMask local) const;
  // Whether the way from a span (its text) to the word at `to` can take
  // stores of its own: a jump its text names once, or running on into it
  // where no jump of the text goes there too.
  bool WayTakesStores(std::string_view text, const WordSpan& span, uint64_t to) const;
  void StoresOnTheWays(std::string& text, const std::vector<WordSpan>& spans, const RegisterNode& node,
                       RegisterMask out) const;
  void KeepParkedVectorsInHalves();
  void TestCountedLoopsOnce();
  void TestStackOnce();
  void RunByteLoopsAtOnce();
  void RunHornerLoopsAtOnce();
  void ShareExitBlocks();
  std::string LocalSpanText(const std::string& text, const RegisterNode& node, RegisterMask dirty,
                            RegisterMask local, const std::vector<RegisterMask>& used,
                            const std::vector<RegisterMask>& loads) const;
  void CompactUntranslatedRuns(std::vector<WordSpan>& spans);
  void TestFpRunsOnce(std::vector<WordSpan>& spans);
  // The single-precision constants and whole doubles of the SIMD&FP
  // registers where each span starts, on every way from the function's
  // start (emit_fp_constants.cpp).
  std::vector<KnownFpValues> FpValuesAtSpans(const std::vector<WordSpan>& spans) const;
  void UnmaskImageAccesses(std::vector<WordSpan>& spans);
  std::string RunText(uint64_t first, uint64_t last) const;
  static bool LooksLikeData(const std::vector<WordSpan>& spans);
  void MarkDataLike();
  bool Reached(uint64_t p) const;
  std::set<uint64_t> Labels() const;
  void EndOfFunction();
  bool KnownFunction(uint64_t offset) const;
  std::optional<uint64_t> FallThroughStart(uint64_t end) const;
  uint64_t RunOnTarget() const;
  bool Intercept(uint64_t p, uint32_t word);
  void BranchRegister(uint64_t p, uint32_t word);
  bool ImportStub(uint64_t p, uint32_t word);
  void Route(uint64_t p, uint32_t word);
  bool VectorPair(uint64_t p, const std::set<uint64_t>& labels);
  std::string TracedComment(uint64_t p, uint32_t word) const;
  bool StaysInline(uint64_t p, const std::string& text, bool unhandled) const;
  void FastPath(uint32_t word);
  static bool MayChangeGate(const std::string& text);
  bool MayHaveAttempt() const;
  void ForgetGate();
  std::string RetakeGate() const;
  // The retake behind a word: for a direct call in a loop, marked with its
  // callee (ResolveGateRetakes drops it where the callee keeps the gate, or
  // in an outer loop's body makes it a retake while FPSR.IXC is clear).
  std::string RetakeGateAfter(uint64_t p, uint32_t word) const;
  bool InInnermostLoop(uint64_t p) const;
  bool InLoop(uint64_t p) const;
  bool BranchesBack(uint64_t q, uint64_t& target) const;
  std::string ResolvedRetake(uint64_t callee, bool outer) const;
  void ResolveGateRetakes();
  void TrimResolvedRetakes();
  // Whether the function just translated keeps its callers' gate state
  // (emit_gate_calls.cpp).
  bool KeepsGate(const std::vector<RegisterNode>& nodes) const;

  const Image& image_;
  const Analysis& analysis_;
  const EmitOptions& options_;
  EmitStats& stats_;
  WordEmitters emitters_;
  std::map<uint32_t, std::string> helpers_;
  std::set<uint32_t> vector_words_;
  Function function_;
  std::vector<bool> reached_;  // per word of the current function
  std::string body_;
  // The translated words of the current function, from Translate to Finish.
  std::vector<WordSpan> spans_;
  // The variable that holds the floating-point gate state for the words
  // since the last label, call or write of FPCR or FPSR; empty until a
  // native attempt needs it. gates_ numbers them within the function.
  std::string gate_;
  unsigned gates_ = 0;
  // A function whose words may have native attempts keeps one gate state,
  // zrv_g, taken at its start and again after every word that may change
  // FPCR or FPSR, leave lifted code and come back, or run an exact helper
  // (which may set FPSR.IXC), not at its labels: loops test it without
  // taking it again.
  bool hoisted_gate_ = false;
  // The helper text of the word being emitted (set by Route).
  std::string routed_helper_;
  bool routed_unhandled_ = false;
  // Where the function's statements begin, after its opening lines.
  size_t frame_end_ = 0;
  // The function's copies of the flags (_nf, _zf, _cf, _vf) that the end
  // statement must store into the record.
  uint8_t end_flag_stores_ = 0;
  // The same for the function's copies of the general registers.
  RegisterMask end_register_stores_ = 0;
  // The returns' shared store blocks, which follow the function's last
  // statement.
  std::string exit_blocks_;
  const RegisterSummaries* summaries_ = nullptr;
  const std::map<uint64_t, KeptFrame>* kept_frames_ = nullptr;
};

// The function files' own helper that reports a run of words not
// translated to the runtime one by one (1 when the runtime halted the
// context), its name and its definition.
inline constexpr const char* kUnhandledWords = "dudori_unhandled_words";
std::string UnhandledWordsHelper();
// What precedes the definition of a function that holds a run of words not
// translated (data lifted as code): compiled unoptimized and never inlined;
// the macro's name and its definition.
inline constexpr const char* kDataLike = "ZR_DATA_LIKE";
std::string DataLikeMacro();
// Such a function's guest memory accesses, `dudori_load64(c,` and the other
// loads, stores and pairs, as calls of the function file's cold helpers
// (`zr_cold_load64(c,`); the definitions of the helpers `functions` calls.
std::string ColdAccesses(const std::string& text);
std::string ColdAccessHelpers(const std::string& functions);

// Functions shorter than this (in bytes) are the kind a compiler inlines
// into its callers (the byte loops of string functions).
inline constexpr uint64_t kShortFunctionBytes = 16 * 4;
// A function up to this size whose floating-point runs may start it again
// gets the unchanged copy that they start (exact_restarts.h): a small leaf,
// whose copy costs little text.
inline constexpr uint64_t kRestartFunctionBytes = 256 * 4;
// A recursive function up to this size with at least this many accesses
// based on sp gets the copy of its statements whose stack accesses are
// unmasked behind a test of sp: its frame's stores and loads, made at every
// level, are a fair share of its work.
inline constexpr uint64_t kStackWindowFunctionBytes = 512 * 4;
inline constexpr size_t kStackWindowAccesses = 4;
// The helper that copies a byte loop's bytes at once (a function file using
// it defines it), its name and its definition.
inline constexpr const char* kCopyBytes = "zr_copy_bytes";
std::string CopyBytesHelper();
// The same for a byte loop's fill.
inline constexpr const char* kFillBytes = "zr_fill_bytes";
std::string FillBytesHelper();
// What precedes the definition of a short function holding such a loop:
// inlined into its callers in the file; the macro's name and its definition.
inline constexpr const char* kInlined = "ZR_INLINED";
std::string InlinedMacro();
// What a loop's last compare of equal values leaves, `value` both operands,
// for each flag and compare operand that the loop's `text` sets.
std::string EqualCompareResults(const std::string& text, const std::string& value);

// `stores` put on the way from a span's text to the word at `to` (one that
// takes stores): in front of the jump there, else behind the text.
void AddStoresOnWay(std::string& text, uint64_t to, const std::string& stores);

// The register summaries of every function of the analysis, from the texts
// the emitter writes for them with these options.
RegisterSummaries SummarizeRegisters(const Image& image, const Analysis& analysis,
                                     const EmitOptions& options, WordEmitters emitters);

}  // namespace kestrune
