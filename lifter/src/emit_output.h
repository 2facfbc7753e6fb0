// The texts of the emitter's output files, and the emission driver with
// replaceable word emitters for tests.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis.h"
#include "emit.h"
#include "function_emitter.h"
#include "image.h"
#include "register_liveness.h"

namespace kestrune {

// `kestrune::Emit` with the given word emitters.
EmitStats EmitWith(const Image& image, const Analysis& analysis, const EmitOptions& options,
                   WordEmitters emitters, StagedFiles& files);
EmitStats EmitWith(const Image& image, const Analysis& analysis, const EmitOptions& options,
                   WordEmitters emitters);

// A function file: the includes, a declaration of every function the text
// calls, and the text; with `direct_mem`, the direct variant's accesses
// spelled for the file when the text accesses guest memory; with
// `kept_frames`, the entries of those in the file (frame_kept_copies.h).
// With `elsewhere`, the direct calls of bodies of earlier files hand them
// their registers; the bodies named in `shared` (addresses), which other
// files call, have external linkage (shared_bodies.cpp).
struct KeptFrame;
struct SharedBody;
using SharedBodies = std::map<std::string, SharedBody>;
std::string FunctionFileText(const std::string& functions, bool direct_mem = false,
                             const std::map<uint64_t, KeptFrame>* kept_frames = nullptr,
                             const SharedBodies* elsewhere = nullptr, const std::set<std::string>* shared = nullptr);
// The functions with a copy of the image's base (kBaseCopy) as the first
// line of the body of each that names the base and calls another function,
// which names the copy (zr_base) g_module_base in the rest of its body.
std::string WithBaseCopies(const std::string& functions);
// The functions with the floating-point gate state taken at their start,
// each as fg_<address> taking the state as an argument, which the same
// file's callers that hold the state hand it, and f_<address> taking it
// from the record for every other caller.
std::string WithGateEntries(const std::string& functions);
// The self-recursive functions whose first branch can return at once, with
// that way in an always inlined fq_<address> that their calls of themselves
// take, and the body in fr_<address> (quick_returns.cpp).
std::string WithQuickReturns(const std::string& functions);
// The functions that call themselves with their argument registers handed
// as host arguments (their copies declared as the arguments), each as
// fa_<address> taking them, and f_<address> handing it the record's for
// the callers outside the file (handed_arguments.cpp).
// Also those that another file calls (`shared`, addresses), whose calls
// hand them (shared_bodies.cpp).
std::string WithHandedArguments(const std::string& functions, const std::set<std::string>* shared = nullptr);
// The direct calls and tail calls of other functions that call such an
// fa_<address> of the file, with the registers it takes as host arguments
// instead of stored for it (handed_calls.cpp).
// With `elsewhere`, the calls of those bodies of other files as well;
// without `own_bodies`, those alone.
std::string WithHandedCalls(const std::string& functions, const SharedBodies* elsewhere = nullptr,
                            bool own_bodies = true);
// The fa_<address> bodies whose every way out is a return or a tail call of
// another such body, handing x0 back as their value, which their direct
// calls that reload x0 behind them take instead (handed_values.cpp).
// With `elsewhere`, the calls of the value bodies of other files too;
// without `own_bodies`, those alone.
std::string WithHandedValues(const std::string& functions, const SharedBodies* elsewhere = nullptr,
                             bool own_bodies = true);
// An fa_ body of a file that functions of other files call: the registers
// it takes, whether it takes the flags' word and whether it hands back x0.
struct SharedBody {
  RegisterMask handed = 0;
  bool flags = false;
  bool value = false;
};
// Its head as a prototype (without the ';'), and the call that its f_
// makes of it with the record's registers.
std::string SharedHead(const std::string& address, const SharedBody& body);
std::string SharedEntryCall(const std::string& address, const SharedBody& body);
// The functions with the heads of the bodies named in `shared` (their
// definitions and prototypes) ZR_SHARED in place of static.
std::string WithSharedHeads(const std::string& functions, const std::set<std::string>& shared);
// Adds the ZR_SHARED bodies defined in a file's text to `bodies`.
void AddSharedBodies(const std::string& text, SharedBodies& bodies);
// What a file whose text is `text` needs in front of it: ZR_SHARED's
// definition and the prototypes of the bodies of `elsewhere` it calls;
// empty where it names none.
std::string SharedPrototypes(const std::string& text, const SharedBodies* elsewhere);
// Those of `bodies` whose f_<address> the text calls.
SharedBodies CalledBodies(const std::string& text, const SharedBodies& bodies);
// A written file's text with its calls of the bodies of later files
// (`bodies`, all the module's shared ones) handed as the earlier files'
// are, and their prototypes behind ZR_SHARED's definition; as it was where
// it calls none.
std::string WithCallsIntoLaterFiles(const std::string& text, const SharedBodies& bodies);
// The functions with each pair of record loads that a pair store saves
// right behind them loaded apart (XLA), so that each is forwarded from the
// caller's store of its own (saved_pairs.cpp).
std::string WithSavedPairsLoadedApart(const std::string& functions);
// A function's text as its file holds it: after `kNotInlined` where the
// function calls or jumps to another (a lifted function, or `rt_jump`), so
// that the compiler never copies it into its callers; a leaf, and a
// function marked already (lifted from data, or inlined always), as it is.
inline constexpr const char* kNotInlined = "ZR_NOINLINE";
std::string InliningMarked(const std::string& function, bool into_loop = false);
// The functions that a single direct call on a loop of another function
// calls (and nothing tail-calls), that have no loop of their own, do not
// take the floating-point gate state and have at most
// kMostInlinedIntoLoopWords words: InliningMarked's `into_loop`, which marks
// such a function kInlined where it would be kNotInlined, so that the host
// compiler copies it into that loop.
inline constexpr uint64_t kMostInlinedIntoLoopWords = 256;
std::set<uint64_t> InlinedIntoLoops(const std::map<uint64_t, RegisterFlow>& flows, const Analysis& analysis,
                                    const std::set<uint64_t>& dispatched);
// A function's text after `kLineStart` where it holds the window copy of a
// counted loop (`LW_`): such a loop takes a few host instructions a pass, and
// where it lands against the processor's 64-byte fetch lines decides whether
// a pass takes one fetch or two. Starting the function on a line makes that
// depend on the function's own text alone, not on the size of every function
// in front of it. A function inlined always stays as it is.
inline constexpr const char* kLineStart = "ZR_LINE_START";
std::string LineStartMarked(const std::string& function);
// A shared FP helper file: the includes and the helper definitions.
std::string HelperFileText(const std::string& helpers);
// True when the text uses the vector header's names.
bool UsesVectorHeader(const std::string& text);

// "zr_table.c": functions, image facts, segments and the mod tables.
// `plain`: the functions a call through a register may call as plain
// callees (kestrune::IsPlainCallee).
// `flags_dead_slot_sites`: the return addresses that zr_flags_dead_at may
// hold (RegisterSummaries), none where it is not used.
std::string TableSource(const Image& image, const Analysis& analysis, const EmitOptions& options,
                        const std::set<uint64_t>& plain = {},
                        const std::vector<uint64_t>& flags_dead_slot_sites = {});
// "symbols.txt": one "offset name" line per symbol, in offset order.
std::string SymbolList(const Image& image);

// Output names the emitter owns: "funcs_NNNN.c", "funcs_fp_NNNN.c" (at least
// four digits) and "zr_simd.h".
bool IsEmitterOutputName(const std::string& name);

}  // namespace kestrune
