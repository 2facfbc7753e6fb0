// The emission stage: the interface headers, the runtime source, the
// function files cut at the file limit, the shared FP helper files, the
// vector header, the tables, the image bytes and the symbol list.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "emit_output.h"
#include "emit_text.h"
#include "fastmem.h"
#include "flag_liveness.h"
#include "frame_kept_copies.h"
#include "handed_arguments.h"
#include "indexed_accesses.h"
#include "memory_stores.h"
#include "register_liveness.h"
#include "reloads_behind_checks.h"
#include "scratch_file.h"
#include "simd/simd.h"
#include "translate/runtime_text.h"
#include "write_file.h"

namespace kestrune {
namespace {

// Stages the output files and notes whether any source uses the vector
// header.
class OutputFolder {
 public:
  explicit OutputFolder(StagedFiles& files) : files_(files) {}

  void Write(const std::string& name, const std::string& text) { files_.Write(name, text); }

  // A generated C source; notes whether it includes the vector header.
  void WriteSource(const std::string& name, const std::string& text) {
    if (UsesVectorHeader(text)) vector_header_used_ = true;
    Write(name, text);
  }

  bool VectorHeaderUsed() const { return vector_header_used_; }

  // A path beside the output for a scratch file of the run.
  std::string ScratchPath(const std::string& name) {
    files_.CreateFolder();
    return files_.PathOf(name);
  }

 private:
  StagedFiles& files_;
  bool vector_header_used_ = false;
};

std::string NumberedName(const char* stem, uint64_t number) {
  char name[48];
  std::snprintf(name, sizeof name, "%s%04llu.c", stem, static_cast<unsigned long long>(number));
  return name;
}

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool IsAlnum(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// Every "f_<hex>" or "fp_<hex>" that starts a word and is followed by "(c)",
// in sorted order, once each.
std::vector<std::string_view> CalledNames(const std::string& text) {
  std::vector<std::string_view> names;
  for (size_t i = text.find('f'); i != std::string::npos; i = text.find('f', i + 1)) {
    if (i > 0 && IsAlnum(text[i - 1])) continue;
    size_t prefix = text.compare(i, 2, "f_") == 0 ? 2 : text.compare(i, 3, "fp_") == 0 ? 3 : 0;
    if (prefix == 0) continue;
    size_t j = i + prefix;
    while (j < text.size() && IsHexDigit(text[j])) ++j;
    if (j > i + prefix && text.compare(j, 3, "(c)") == 0) names.emplace_back(text.data() + i, j - i);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Most functions of a library are pieces of larger ones that run on into
// the next piece or call out: copies of them multiply their calls' stores,
// loads and resume checks in the compiler's work and spare none of the
// calls. A leaf (memcpy, strlen) stays open to inlining, where a loop that
// calls it gains.
bool CallsAnotherFunction(const std::string& function) {
  if (function.find("rt_jump(") != std::string::npos || function.find("RT_JUMP_CACHED(") != std::string::npos ||
      function.find("RT_SLOT(") != std::string::npos)
    return true;
  for (std::string_view name : CalledNames(function))
    if (name.compare(0, 2, "f_") == 0) return true;
  return false;
}

std::string Includes(const std::string& text) {
  std::string includes = "#include \"zr_funcs.h\"\n";
  if (UsesVectorHeader(text)) includes += "#include \"zr_simd.h\"\n";
  return includes;
}

// A text that names one of the macros (a copy's declaration, store or
// load); the comments' symbol names may do so as well, which costs the file
// only the definitions.
bool UsesMacros(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (text.find(name) != std::string::npos) return true;
  return false;
}

// Cuts the stream of function texts into files of about `file_limit` bytes.
class FunctionFiles {
 public:
  FunctionFiles(OutputFolder& out, const EmitOptions& options, EmitStats& stats)
      : out_(out), options_(options), stats_(stats) {}

  // `first_caller`, `last_caller`: the starts of the first and the last
  // function that call the one at `start` directly
  // (RegisterSummary::first_direct_caller, last_direct_caller).
  void Add(const std::string& function, bool into_loop = false, uint64_t start = 0,
           uint64_t first_caller = ~uint64_t{0}, uint64_t last_caller = 0) {
    if (text_.empty()) first_start_ = start;
    text_ += LineStartMarked(InliningMarked(function, into_loop));
    last_start_ = start;
    if (first_caller < start || last_caller > start) called_from_afar_.push_back({start, first_caller, last_caller});
    if (text_.size() > options_.file_limit) Close();
  }

  // Writes the files, each with its calls of the bodies of later files.
  void Finish() {
    if (!text_.empty()) Close();
    if (!closed_) return;
    closed_->Rewind();
    for (const std::string& name : names_)
      out_.WriteSource(name, WithCallsIntoLaterFiles(closed_->TakeText(), shared_bodies_));
  }

  // The functions whose frame stays kept (frame_kept_copies.h).
  std::map<uint64_t, KeptFrame>& KeptFrames() { return kept_frames_; }

 private:
  struct Called {
    uint64_t start, first_caller, last_caller;
  };

  // A file waits for the bodies of the later ones in a scratch file.
  void Close() {
    // The bodies that a function of another file calls.
    std::set<std::string> shared;
    for (const Called& f : called_from_afar_)
      if (f.first_caller < first_start_ || f.last_caller > last_start_) shared.insert(Hex(f.start));
    const std::string file = FunctionFileText(text_, options_.direct_mem, &kept_frames_, &shared_bodies_, &shared);
    AddSharedBodies(file, shared_bodies_);
    if (!closed_) closed_.emplace(out_.ScratchPath(".files." + std::to_string(::getpid()) + ".tmp"));
    closed_->PutText(file);
    names_.push_back(NumberedName("funcs_", stats_.files++));
    text_.clear();
    called_from_afar_.clear();
  }

  OutputFolder& out_;
  const EmitOptions& options_;
  EmitStats& stats_;
  std::string text_;
  std::map<uint64_t, KeptFrame> kept_frames_;
  uint64_t first_start_ = 0, last_start_ = 0;
  std::vector<Called> called_from_afar_;  // the file's functions that another file may call
  SharedBodies shared_bodies_;             // of the files closed
  std::optional<ScratchFile> closed_;
  std::vector<std::string> names_;
};

// Writes the shared FP helpers in word order; returns the number of files.
uint64_t WriteHelperFiles(OutputFolder& out, const std::map<uint32_t, std::string>& helpers,
                          uint64_t file_limit) {
  uint64_t files = 0;
  std::string text;
  auto close = [&] {
    out.WriteSource(NumberedName("funcs_fp_", files++), HelperFileText(text));
    text.clear();
  };
  for (const auto& [word, body] : helpers) {
    text += "ZR_FP_HELPER void " + FunctionEmitter::FpName(word) + "(GuestContext* c) {\n" + body + "}\n\n";
    if (text.size() > file_limit) close();
  }
  if (!text.empty()) close();
  return files;
}

// Each function translated once. Its register copies wait for the
// summaries of all functions, and its texts with them in a scratch file
// beside the output: a large module's come to gigabytes of C, too much to
// keep in memory.
// Returns the plain callees (IsPlainCallee), which the runtime cannot
// override.
std::set<uint64_t> EmitInTwoPasses(FunctionEmitter& emitter, const Image& image, const Analysis& analysis,
                                   const EmitOptions& options, StagedFiles& staged, FunctionFiles& files,
                                   std::vector<uint64_t>& flags_dead_slot_sites) {
  staged.CreateFolder();
  ScratchFile translations(staged.PathOf(".functions." + std::to_string(::getpid()) + ".tmp"));
  RegisterSummaries summaries;
  std::set<uint64_t> into_loops;
  {
    std::map<uint64_t, RegisterFlow> flows;
    for (const Function& f : analysis.functions) {
      flows[f.start] = emitter.Translate(f);
      emitter.SaveTranslation(translations);
    }
    summaries = SolveSummaries(flows);
    SolveExitKeeps(flows, summaries);
    SolveFlagSites(flows, summaries);
    SolveMemoryStores(flows, summaries);
    SolveDirectCalls(flows, summaries);
    into_loops = InlinedIntoLoops(flows, analysis, options.dispatched);
  }
  // The entry test compares addresses as the window masks them.
  if (options.direct_mem) files.KeptFrames() = KeptFrames(image, analysis, summaries, into_loops);
  emitter.UseKeptFrames(&files.KeptFrames());
  flags_dead_slot_sites = summaries.flags_dead_slot_sites;
  emitter.UseSummaries(&summaries);
  translations.Rewind();
  for (const Function& f : analysis.functions) {
    emitter.LoadTranslation(f, translations);
    const RegisterSummary& summary = summaries.Of(f.start);
    files.Add(emitter.Finish(), into_loops.count(f.start) != 0, f.start, summary.first_direct_caller,
              summary.last_direct_caller);
  }
  emitter.UseSummaries(nullptr);
  emitter.UseKeptFrames(nullptr);
  std::set<uint64_t> plain;
  for (const Function& f : analysis.functions)
    if (IsPlainCallee(summaries.Of(f.start)) && !options.dispatched.count(f.start)) plain.insert(f.start);
  return plain;
}

std::string ImageBytes(const Image& image) {
  return std::string(image.bytes.begin(), image.bytes.end());
}

}  // namespace

bool UsesVectorHeader(const std::string& text) { return text.find("zrv_") != std::string::npos; }

// A function's copy pays where it calls out (the loads after its calls); in
// one that does not, the compiler keeps the global's value as well as a copy,
// and a copy held across a loop takes a register from it.
std::string WithBaseCopies(const std::string& functions) {
  static const std::string kOpening = "(GuestContext* c) {\n";
  std::string text;
  size_t copied = 0;
  for (size_t at = functions.find(kOpening); at != std::string::npos; at = functions.find(kOpening, at + 1)) {
    const size_t line = functions.rfind('\n', at) + 1;  // npos + 1: the first line
    const size_t begin = at + kOpening.size(), close = functions.find("\n}\n", begin);
    if (functions.compare(line, 7, "void f_") != 0 || close == std::string::npos) continue;
    const std::string body = functions.substr(begin, close + 1 - begin);
    if (body.find("g_module_base") == std::string::npos || !CallsAnotherFunction(body)) continue;
    text.append(functions, copied, begin - copied);
    text += std::string("    ") + kBaseCopy +
            "\n#pragma push_macro(\"g_module_base\")\n#undef g_module_base\n#define g_module_base zr_base\n" + body +
            "#pragma pop_macro(\"g_module_base\")\n";
    copied = close + 1;
  }
  return text.append(functions, copied, std::string::npos);
}

std::string FunctionFileText(const std::string& lifted, bool direct_mem,
                             const std::map<uint64_t, KeptFrame>* kept_frames, const SharedBodies* elsewhere,
                             const std::set<std::string>* shared) {
  const std::string functions = direct_mem ? WithIndexedAccesses(lifted) : lifted;
  std::string text = Includes(functions) + "\n";
  if (direct_mem && UsesMacros(functions, {"ZR_MEM_AT", "ZR_MEM_IN", "zr_in_", "zr_ix_", "dudori_load", "dudori_store", "dudori_ldp", "dudori_stp"}))
    text += DirectMemWindowText() + "\n";
  for (std::string_view name : CalledNames(functions)) {
    text += name.compare(0, 3, "fp_") == 0 ? "ZR_FP_HELPER_CALLED void " : "void ";
    text += name;
    text += "(GuestContext* c);\n";
  }
  if (functions.find(kUnhandledWords) != std::string::npos) text += "\n" + UnhandledWordsHelper();
  if (functions.find(kDataLike) != std::string::npos) text += "\n" + DataLikeMacro() + ColdAccessHelpers(functions);
  if (functions.find(kCopyBytes) != std::string::npos) text += "\n" + CopyBytesHelper();
  if (functions.find(kFillBytes) != std::string::npos) text += "\n" + FillBytesHelper();
  if (functions.find(kInlined) != std::string::npos) text += "\n" + InlinedMacro();
  if (functions.find(kNotInlined) != std::string::npos)
    text += "\n#define " + std::string(kNotInlined) + " __attribute__((noinline))\n";
  if (functions.find(kLineStart) != std::string::npos)
    text += std::string("\n#define ") + kLineStart + " __attribute__((aligned(64)))\n";
  if (UsesMacros(functions, {"XD(", "XS(", "XL(", "XLA(", "VD(", "VS(", "VL("})) text += "\n" + RegisterCopyMacros();
  if (UsesMacros(functions, {"FD(", "FS(", "FL("})) text += "\n" + FlagCopyMacros();
  if (functions.find(kFlagsDeadAt) != std::string::npos) text += "\n" + FlagsDeadAtDeclaration();
  if (functions.find(kEnteredByCall) != std::string::npos)
    text += std::string("\n#define ") + kEnteredByCall + " 0\n";
  // Last: the helpers above read the global itself.
  const std::string copied = WithBaseCopies(functions);
  const bool based = copied.find(kBaseCopy) != std::string::npos;
  const std::string entries = WithGateEntries(based ? copied : functions);
  const std::string kept = kept_frames ? WithKeptFrameEntries(entries, *kept_frames) : entries;
  // Of the earlier files' bodies, only those the file calls: a large
  // module has many.
  const SharedBodies called = elsewhere != nullptr ? CalledBodies(lifted, *elsewhere) : SharedBodies{};
  const std::string handed =
      WithHandedCalls(WithReloadsBehindChecks(WithQuickReturns(WithHandedArguments(kept, shared))), &called);
  std::string body = WithSavedPairsLoadedApart(WithHandedValues(handed, &called));
  if (shared != nullptr) body = WithSharedHeads(body, *shared);
  return text + SharedPrototypes(body, &called) + "\n" + (based ? BaseCopyMacro() + "\n" : "") + body;
}

namespace {

// Where the signature line of a function's text begins (after the symbol's
// comment and any marks of its own), or npos.
size_t SignatureStart(const std::string& function) {
  if (function.rfind("void f_", 0) == 0) return 0;
  const size_t line = function.find("\nvoid f_");
  return line == std::string::npos ? line : line + 1;
}

bool MarkedBefore(const std::string& function, size_t signature, const char* own) {
  const std::string mark = std::string(own) + "\n";
  return signature >= mark.size() && function.compare(signature - mark.size(), mark.size(), mark) == 0;
}

}  // namespace

std::string InliningMarked(const std::string& function, bool into_loop) {
  const size_t signature = SignatureStart(function);
  if (signature == std::string::npos || !CallsAnotherFunction(function)) return function;
  for (const char* own : {kDataLike, kInlined})
    if (MarkedBefore(function, signature, own)) return function;
  // A computed jump keeps the host compiler from inlining.
  const bool inlined = into_loop && function.find("goto *") == std::string::npos;
  return function.substr(0, signature) + (inlined ? kInlined : kNotInlined) + "\n" + function.substr(signature);
}

std::string LineStartMarked(const std::string& function) {
  const size_t signature = SignatureStart(function);
  if (signature == std::string::npos || function.find("\nLW_") == std::string::npos ||
      MarkedBefore(function, signature, kInlined))
    return function;
  return function.substr(0, signature) + kLineStart + "\n" + function.substr(signature);
}

std::string HelperFileText(const std::string& helpers) {
  return Includes(helpers) + "\n" + helpers;
}

bool IsEmitterOutputName(const std::string& name) {
  if (name == "zr_simd.h") return true;
  std::string digits;
  if (name.rfind("funcs_fp_", 0) == 0)
    digits = name.substr(9);
  else if (name.rfind("funcs_", 0) == 0)
    digits = name.substr(6);
  else
    return false;
  if (digits.size() < 6 || digits.compare(digits.size() - 2, 2, ".c") != 0) return false;
  digits.resize(digits.size() - 2);
  for (char ch : digits)
    if (ch < '0' || ch > '9') return false;
  return true;
}

EmitStats EmitWith(const Image& image, const Analysis& analysis, const EmitOptions& options,
                   WordEmitters emitters, StagedFiles& staged) {
  EmitStats stats;
  OutputFolder out(staged);
  EmitHeaders(options, staged);
  out.Write("dudori_runtime.c", zunt::dudori::RuntimeC());
  FunctionEmitter emitter(image, analysis, options, stats, emitters);
  FunctionFiles files(out, options, stats);
  std::set<uint64_t> plain;
  std::vector<uint64_t> flags_dead_slot_sites;
  if (options.register_locals)
    plain = EmitInTwoPasses(emitter, image, analysis, options, staged, files, flags_dead_slot_sites);
  else
    for (const Function& f : analysis.functions) files.Add(emitter.Emit(f));
  files.Finish();
  stats.fp_helper_count = emitter.Helpers().size();
  stats.simd_encodings = emitter.VectorEncodings();
  stats.files += WriteHelperFiles(out, emitter.Helpers(), options.file_limit);
  // Vector blocks and native fast paths both use the vector header.
  if (stats.simd_sites != 0 || stats.fp_fast_path != 0 || out.VectorHeaderUsed())
    out.Write("zr_simd.h", simd::Header());
  out.Write("zr_table.c", TableSource(image, analysis, options, plain, flags_dead_slot_sites));
  out.Write("image.bin", ImageBytes(image));
  out.Write("symbols.txt", SymbolList(image));
  // The build compiles every function file it finds.
  staged.RemoveLeftoversAtCommit(IsEmitterOutputName);
  return stats;
}

EmitStats EmitWith(const Image& image, const Analysis& analysis, const EmitOptions& options,
                   WordEmitters emitters) {
  StagedFiles files(options.out_dir);
  EmitStats stats = EmitWith(image, analysis, options, emitters, files);
  files.Commit();
  return stats;
}

EmitStats Emit(const Image& image, const Analysis& analysis, const EmitOptions& options,
               StagedFiles& files) {
  return EmitWith(image, analysis, options, WordEmitters::Lifter(), files);
}

EmitStats Emit(const Image& image, const Analysis& analysis, const EmitOptions& options) {
  return EmitWith(image, analysis, options, WordEmitters::Lifter());
}

}  // namespace kestrune
