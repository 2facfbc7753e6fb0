// Scalar single results of kept floating-point runs held as floats. A kept
// run stores each register it writes whole into the register's copy
// (FpRun::Text), where a single's lanes 1 to 3 are zero, and the next run
// takes the copy in whole again: the host compiler then blends the scalar
// into a vector at every pass. Here such a result goes on as a float local
// from the run's label: the words' way takes lane 0 of the copy in front
// of the label (its words wrote the same {r, 0, 0, 0}), a later run's
// copy-in and a 4-byte read of lane 0 take the float, selects, moves,
// constants, loads and compares of singles work on the floats
// (held_single_lines.h), and the copy is rebuilt as {f, 0, 0, 0} in front
// of every other line that names the register, every line that leaves the
// function, and every way into a label where the register is not held on
// every way in and is live (read before it is written whole). Where a
// block, a label or a jump takes a form not known here, the body stays as
// it was.
#include "held_singles.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "emit_text.h"
#include "held_single_lines.h"
#include "register_liveness.h"

namespace kestrune {
namespace {

constexpr HeldMask kEveryHeld = ~0u;
constexpr size_t kNoHeldLine = static_cast<size_t>(-1);
constexpr int kHeldExit = -1;  // a jump to a label outside the body

// The 4-byte reads of lane 0 ("memcpy(&_v,&_vrN[0],4)"): where each starts
// and the register.
struct HeldLaneRead {
  size_t at, length;
  unsigned n;
};

std::vector<HeldLaneRead> HeldLaneReads(std::string_view line) {
  std::vector<HeldLaneRead> reads;
  for (size_t at = line.find("memcpy(&"); at != std::string_view::npos; at = line.find("memcpy(&", at + 8)) {
    size_t name = at + 8;
    while (name < line.size() && IdentifierChar(line[name])) ++name;
    unsigned n = 0;
    size_t end = 0;
    if (name == at + 8 || line.compare(name, 5, ",&_vr") != 0 || !HeldNumber(line, name + 5, n, end) ||
        line.compare(end, 6, "[0],4)") != 0)
      continue;
    reads.push_back({name + 2, end + 3 - (name + 2), n});  // "_vrN[0]"
  }
  return reads;
}

// The registers a line names through their copies ("_vrN", VS, VL, VD),
// its lane reads left out.
HeldMask HeldNamedCopies(std::string line) {
  for (const HeldLaneRead& read : HeldLaneReads(line)) line.replace(read.at, read.length, read.length, ' ');
  HeldMask named = 0;
  unsigned n = 0;
  size_t end = 0;
  for (size_t at = line.find("_vr"); at != std::string::npos; at = line.find("_vr", at + 3))
    if (HeldNameStart(line, at) && HeldNumber(line, at + 3, n, end)) named |= 1u << n;
  for (const char* macro : {"VS(", "VL(", "VD("})
    for (size_t at = line.find(macro); at != std::string::npos; at = line.find(macro, at + 3))
      if (HeldNameStart(line, at) && HeldNumber(line, at + 3, n, end)) named |= 1u << n;
  return named;
}

// What a line reads of the registers' copies and what it writes whole for
// certain (ScanRegisterText on the line put back on the record: VS(n)
// reads the copy, VL(n) and VD(n) write it).
void CopiesReadAndWritten(const std::string& line, HeldMask& read, HeldMask& written) {
  std::string record;
  unsigned n = 0;
  size_t end = 0;
  for (size_t at = 0; at < line.size();) {
    const bool macro = line.compare(at, 3, "VS(") == 0 || line.compare(at, 3, "VL(") == 0 ||
                       line.compare(at, 3, "VD(") == 0;
    if (HeldNameStart(line, at) && line.compare(at, 3, "_vr") == 0 && HeldNumber(line, at + 3, n, end)) {
      record += "c->vreg[" + std::to_string(n) + "]";
      at = end;
    } else if (HeldNameStart(line, at) && macro && HeldNumber(line, at + 3, n, end) && line.compare(end, 1, ")") == 0) {
      const std::string reg = "c->vreg[" + std::to_string(n) + "]";
      record += line[at + 1] == 'S' ? "zr_held_read(" + reg + ");" : "memcpy(" + reg + ", zr_held_value, 16);";
      at = end + 1;
    } else {
      record += line[at++];
    }
  }
  const RegisterText scan = ScanRegisterText(record);
  read = static_cast<HeldMask>(scan.read >> 32);
  written = static_cast<HeldMask>(scan.must_write >> 32);
}

// The labels a line jumps to; false where a jump takes an address.
bool HeldJumpTargets(std::string_view line, std::vector<std::string>& targets) {
  for (size_t at = line.find("goto"); at != std::string_view::npos; at = line.find("goto", at + 4)) {
    if (!HeldNameStart(line, at) || (at + 4 < line.size() && IdentifierChar(line[at + 4]))) continue;
    size_t from = line.find_first_not_of(' ', at + 4), end = from;
    if (from == std::string_view::npos) return false;
    while (end < line.size() && IdentifierChar(line[end])) ++end;
    if (end == from || end >= line.size() || line[end] != ';') return false;
    targets.emplace_back(line.substr(from, end - from));
  }
  return true;
}

// A line "NAME:;" alone: the name, else empty.
std::string HeldLabelOf(std::string_view line) {
  if (line.size() < 4 || line.compare(line.size() - 3, 3, ":;\n") != 0) return "";
  const std::string_view name = line.substr(0, line.size() - 3);
  if (name[0] >= '0' && name[0] <= '9') return "";
  for (char ch : name)
    if (!IdentifierChar(ch)) return "";
  return std::string(name);
}

// The whole stores of a run's locals into copies ("memcpy(_vrN, &_vN,
// 16);") in a line; false where the line names a copy otherwise.
bool HeldRunStores(std::string_view line, HeldMask& stored) {
  stored = 0;
  std::string rest(line);
  for (size_t at = rest.find("memcpy(_vr"); at != std::string::npos; at = rest.find("memcpy(_vr", at + 1)) {
    unsigned n = 0;
    size_t end = 0;
    if (!HeldNumber(rest, at + 10, n, end)) return false;
    const std::string store = "memcpy(_vr" + std::to_string(n) + ", &_v" + std::to_string(n) + ", 16);";
    if (rest.compare(at, store.size(), store) != 0) return false;
    stored |= 1u << n;
    rest.replace(at, store.size(), store.size(), ' ');
  }
  return HeldNamedCopies(rest) == 0;
}

// Whether the run's last write of its local `_vN` in `lines` makes a
// scalar single: lanes 1 to 3 zero.
bool WritesScalarSingle(const std::vector<std::string>& lines, unsigned n) {
  const std::string name = "_v" + std::to_string(n);
  std::string after;  // the text behind the last write
  for (const std::string& line : lines)
    for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
      const size_t end = at + name.size();
      if (!HeldNameStart(line, at) || (end < line.size() && IdentifierChar(line[end]))) continue;
      const bool assigned = line.compare(end, 3, " = ") == 0;
      if (assigned || (at > 0 && line[at - 1] == '&')) after = assigned ? line.substr(end) : "";
    }
  for (const char* single : {" = zrv_fpx_bs32(", " = zrv_fpx_bfma32(", " = zrv_fpx_bsqrt32("})
    if (after.rfind(single, 0) == 0) return true;
  // A single's load: "_vN = (zrv_u32x4)(zrv_f32x4){_eK, 0.0f, 0.0f, 0.0f}"
  // of a pair, "{_f, ...}" of one.
  const std::string load = " = (zrv_u32x4)(zrv_f32x4){_";
  if (after.rfind(load, 0) != 0 || (after[load.size()] != 'e' && after[load.size()] != 'f')) return false;
  size_t at = load.size() + 1;
  while (after[load.size()] == 'e' && at < after.size() && after[at] >= '0' && after[at] <= '9') ++at;
  return (at > load.size() + 1 || after[load.size()] == 'f') && after.compare(at, 20, ", 0.0f, 0.0f, 0.0f};") == 0;
}

// A run's block (FpRun::Text): "    if (DUDORI_LIKELY((...)) {", its lines,
// the early stores' line, the kept way's line that jumps to the label,
// "    }"; then its words, up to its label.
struct HeldRun {
  size_t open = 0, early = kNoHeldLine, kept = 0, close = 0, label = 0;
  int label_id = 0;
  HeldMask early_stored = 0, late_stored = 0, scalar = 0;
  HeldMask copied_in = 0;  // the registers its copy-ins read
};

// One line of the body as the walk sees it.
struct HeldLine {
  enum Kind { kPlain, kLabel, kRunOpen, kInRun } kind = kPlain;
  int label = 0;                // kLabel
  size_t run = 0;               // kRunOpen, or the run whose label this is (run_label)
  bool run_label = false;
  HeldMask named = 0;           // kPlain
  HeldMask read = 0, written = 0;  // kPlain: of the copies, for liveness
  bool leaves = false;          // a return
  bool falls_on = true;         // not a bare jump
  std::vector<int> targets;     // kPlain
  size_t after = 0;             // kPlain taking a block: the line behind it
  HeldForm form;                // kPlain: a form the floats can take
};

class HeldBody {
 public:
  explicit HeldBody(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  bool Parse() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::string label = HeldLabelOf(lines_[i]);
      if (!label.empty() && !labels_.emplace(label, static_cast<int>(labels_.size())).second) return false;
    }
    info_.resize(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::string& line = lines_[i];
      HeldLine& info = info_[i];
      const std::string label = HeldLabelOf(line);
      if (!label.empty()) {
        info.kind = HeldLine::kLabel;
        info.label = labels_[label];
        continue;
      }
      if (line.rfind("    if (DUDORI_LIKELY((", 0) == 0) {
        if (!ParseRun(i)) return false;
        i = runs_.back().close;
        continue;
      }
      if (line == "    {\n") {
        if (!ParseBlock(i)) return false;
        continue;
      }
      if (!ParsePlain(line, info)) return false;
    }
    // A label's address taken ("&&L") is a jump this walk cannot follow.
    for (const std::string& line : lines_)
      for (size_t at = line.find("&&"); at != std::string::npos; at = line.find("&&", at + 2)) {
        size_t end = at + 2;
        while (end < line.size() && IdentifierChar(line[end])) ++end;
        if (labels_.count(line.substr(at + 2, end - at - 2))) return false;
      }
    return !runs_.empty();
  }

  // The copies live at each line's start: read before they are written
  // whole on some way on. A way out of the body reads them all.
  void SolveLiveness() {
    live_.assign(lines_.size() + 1, 0);
    // (The body's end runs into the closing lines that leave.)
    live_[lines_.size()] = kEveryHeld;
    label_line_.assign(labels_.size(), lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i)
      if (info_[i].kind == HeldLine::kLabel) label_line_[info_[i].label] = i;
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = lines_.size(); i-- > 0;) {
        const HeldLine& info = info_[i];
        HeldMask live = 0;
        if (info.kind == HeldLine::kLabel) {
          live = live_[i + 1];
        } else if (info.kind == HeldLine::kRunOpen) {
          const HeldRun& run = runs_[info.run];
          // The kept way writes whole every register it stores.
          live = run.copied_in | live_[run.close + 1] |
                 (live_[run.label] & ~(run.early_stored | run.late_stored));
        } else if (info.kind == HeldLine::kPlain) {
          HeldMask out = info.falls_on ? live_[info.after ? info.after : i + 1] : 0;
          if (info.leaves) out = kEveryHeld;
          for (int target : info.targets) out |= LiveAt(target);
          live = info.read | (out & ~info.written);
        }
        if (live != live_[i]) {
          live_[i] = live;
          changed = true;
        }
      }
    }
  }

  HeldMask LiveAt(int label) const { return label == kHeldExit ? kEveryHeld : live_[label_line_[label]]; }

  // The held registers at each label, from every label held by all and
  // down to where nothing changes.
  void Solve() {
    SolveLiveness();
    in_.assign(labels_.size(), kEveryHeld);
    for (;;) {
      std::vector<HeldMask> incoming(labels_.size(), kEveryHeld);
      std::vector<bool> reached(labels_.size(), false);
      Walk(nullptr, incoming, reached);
      for (size_t k = 0; k < incoming.size(); ++k)
        if (!reached[k]) incoming[k] = 0;
      if (incoming == in_) return;
      in_ = incoming;
    }
  }

  // The body with the edits; false where nothing is held anywhere.
  bool Edited(std::string& out) {
    std::vector<std::string> before(lines_.size());
    std::vector<HeldMask> ignored(labels_.size());
    std::vector<bool> reached(labels_.size());
    Walk(&before, ignored, reached);
    if (!used_) return false;
    std::string declared = "    float";
    for (unsigned n = 0; n < 32; ++n)
      if (used_ >> n & 1u) declared += (declared.back() == 't' ? " " : ", ") + HeldFloat(n) + " = 0.0f";
    out = declared + ";\n";
    for (size_t i = 0; i < lines_.size(); ++i) out += before[i] + lines_[i];
    return true;
  }

 private:
  bool ParsePlain(const std::string& line, HeldLine& info) {
    // Every statement within its line, none governed by the line before.
    const size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(" \n");
    bool governs = false;
    for (const char* opening : {"if", "else", "while", "for", "do", "switch"})
      governs |= first != std::string::npos && line.compare(first, std::string(opening).size(), opening) == 0 &&
                 !IdentifierChar(line[first + std::string(opening).size()]) && line[last] != ';' && line[last] != '}';
    if (BraceDepth(line) != 0 || line.find(":;") != std::string::npos || governs) return false;
    std::vector<std::string> targets;
    if (!HeldJumpTargets(line, targets)) return false;
    for (const std::string& target : targets) {
      const auto found = labels_.find(target);
      info.targets.push_back(found == labels_.end() ? kHeldExit : found->second);
    }
    info.named = HeldNamedCopies(line);
    CopiesReadAndWritten(line, info.read, info.written);
    info.form = HeldFormOf(line);
    for (size_t at = line.find("return"); at != std::string::npos; at = line.find("return", at + 6))
      if (HeldNameStart(line, at) && (at + 6 >= line.size() || !IdentifierChar(line[at + 6]))) info.leaves = true;
    info.falls_on = !(targets.size() == 1 && first != std::string::npos && line.compare(first, 5, "goto ") == 0 &&
                      line.find(';') == line.size() - 2);
    return true;
  }

  // A block of its own ("    {" to "    }", a loop's kept run) taken as one
  // line: every copy it names, lane reads too, is read and none written for
  // certain, so the held floats are rebuilt in front of it and left behind.
  bool ParseBlock(size_t& i) {
    size_t close = i;
    long depth = 0;
    std::string text;
    do {
      if (!HeldLabelOf(lines_[close]).empty()) return false;
      depth += BraceDepth(lines_[close]);
      text += lines_[close];
    } while (depth > 0 && ++close < lines_.size());
    if (close >= lines_.size() || depth != 0) return false;
    HeldLine& info = info_[i];
    if (!ParsePlain(text.substr(text.find('{')), info)) return false;
    for (const HeldLaneRead& read : HeldLaneReads(text)) info.named |= 1u << read.n;
    info.form = HeldForm{};  // a loop, whatever its lines' forms
    info.read = info.named;
    info.written = 0;
    for (size_t k = i + 1; k <= close; ++k) info_[k].kind = HeldLine::kInRun;
    info.after = close + 1;
    i = close;
    return true;
  }

  bool ParseRun(size_t open) {
    HeldRun run;
    run.open = open;
    if (lines_[open].size() < 5 || lines_[open].compare(lines_[open].size() - 5, 5, ")) {\n") != 0) return false;
    size_t close = open + 1;
    while (close < lines_.size() && lines_[close] != "    }\n") ++close;
    if (close >= lines_.size() || close < open + 2) return false;
    run.close = close;
    run.kept = close - 1;
    std::vector<std::string> targets;
    const std::string& kept = lines_[run.kept];
    if (!HeldJumpTargets(kept, targets) || targets.size() != 1 || !labels_.count(targets[0]) ||
        kept.compare(kept.size() - 4, 4, "; }\n") != 0 || !HeldRunStores(kept, run.late_stored))
      return false;
    run.label_id = labels_[targets[0]];
    HeldMask early = 0;
    if (run.kept > open + 1 && HeldRunStores(lines_[run.kept - 1], early) && early &&
        lines_[run.kept - 1].find_first_not_of(' ') == lines_[run.kept - 1].find("memcpy(_vr")) {
      run.early = run.kept - 1;
      run.early_stored = early;
    }
    std::vector<std::string> computing;
    for (size_t i = open + 1; i < run.kept; ++i) {
      if (i == run.early) continue;
      const std::string& line = lines_[i];
      if (!HeldLabelOf(line).empty() || BraceDepth(line) != 0 || line.find("goto") != std::string::npos) return false;
      const HeldMask named = HeldNamedCopies(line);
      if (named) run.copied_in |= named;
      if (named && !(IsCopyIn(line, named) && (named & (named - 1)) == 0)) return false;
      computing.push_back(line);
      info_[i].kind = HeldLine::kInRun;
    }
    for (unsigned n = 0; n < 32; ++n)
      if (((run.early_stored | run.late_stored) >> n & 1u) && WritesScalarSingle(computing, n)) run.scalar |= 1u << n;
    // The label behind the words.
    size_t label = close + 1;
    while (label < lines_.size() && HeldLabelOf(lines_[label]) != targets[0]) ++label;
    if (label >= lines_.size()) return false;
    run.label = label;
    for (size_t i = open; i <= close; ++i) info_[i].kind = i == open ? HeldLine::kRunOpen : HeldLine::kInRun;
    info_[open].run = runs_.size();
    info_[label].run = runs_.size();
    info_[label].run_label = true;
    runs_.push_back(run);
    return true;
  }

  static bool IsCopyIn(const std::string& line, HeldMask named) {
    unsigned n = 0;
    while (!(named >> n & 1u)) ++n;
    const std::string v = std::to_string(n);
    return line == "        memcpy(&_v" + v + ", _vr" + v + ", 16);\n";
  }

  // One pass over the body from its start, where nothing is held: each
  // label takes in_ (and adds its way in to `incoming`); with `before`, the
  // edits are made and the rebuilds put in front of their lines.
  void Walk(std::vector<std::string>* before, std::vector<HeldMask>& incoming, std::vector<bool>& reached) {
    HeldMask held = 0;
    bool live = true;
    auto way = [&](int label, HeldMask state) {
      incoming[label] &= state;
      reached[label] = true;
    };
    for (size_t i = 0; i < lines_.size(); ++i) {
      const HeldLine& info = info_[i];
      switch (info.kind) {
        case HeldLine::kLabel: {
          std::string edits;
          if (info.run_label && live) held |= WordsWayHeld(runs_[info.run], held, before ? &edits : nullptr);
          if (live) {
            way(info.label, held);
            if (before) edits += Rebuilt(held & ~in_[info.label] & live_[i]);
          }
          if (before) (*before)[i] = edits;
          held = in_[info.label];
          live = true;
          break;
        }
        case HeldLine::kRunOpen: {
          const HeldRun& run = runs_[info.run];
          if (before) EditRun(run, held);
          const HeldMask early = (held & ~run.early_stored) | (run.early_stored & run.scalar);
          const HeldMask kept = (early & ~run.late_stored) | (run.late_stored & run.scalar);
          way(run.label_id, kept);
          if (before) {
            // The kept way's rebuilds go in front of its jump: "... goto R_p; }".
            std::string& line = lines_[run.kept];
            const HeldMask rebuilt = kept & ~in_[run.label_id] & LiveAt(run.label_id);
            used_ |= rebuilt;
            line.insert(line.rfind("goto "), HeldRebuilds(rebuilt).substr(rebuilt ? 1 : 0) + (rebuilt ? " " : ""));
          }
          words_start_[info.run] = early;
          held = early;
          i = run.close;
          break;
        }
        case HeldLine::kInRun:
          break;
        case HeldLine::kPlain: {
          // A select, move, constant or load writes its float: the result
          // is held, its copy left as it was.
          if (HeldFormWrites(info.form, held)) {
            if (before) {
              lines_[i] = HeldFormLine(lines_[i], info.form, held);
              used_ |= HeldFormWritten(info.form) | HeldFormReads(info.form, held);
            }
            held |= HeldFormWritten(info.form);
            break;
          }
          // A line that writes a register whole without reading it, and
          // neither jumps nor leaves, needs no rebuild in front. A compare
          // reads held singles as floats, rebuilt on its helper's way alone.
          const bool straight = info.targets.empty() && !info.leaves;
          const HeldMask overwritten = straight ? info.written & ~info.read : 0;
          const HeldMask compared = info.form.kind == HeldForm::kCompare ? held & info.named : 0;
          HeldMask rebuilt = info.leaves ? held : held & info.named & ~overwritten & ~compared;
          for (int target : info.targets)
            rebuilt |= target == kHeldExit ? held : held & ~in_[target] & LiveAt(target);
          const HeldMask as_floats = compared & ~rebuilt;
          const HeldMask out = held & ~rebuilt & ~(info.named & ~as_floats);
          for (int target : info.targets)
            if (target != kHeldExit) way(target, out);
          if (before) {
            // A call's resume check stays on the line behind the call, where
            // later passes look for it: what the check's way out rebuilds,
            // the call does not name, so it is rebuilt in front of the call.
            const bool behind_call = i > 0 && info_[i - 1].kind == HeldLine::kPlain &&
                                     !(info_[i - 1].named & rebuilt) && IsResumeCheck(lines_[i]);
            if (behind_call)
              (*before)[i - 1] += Rebuilt(rebuilt);
            else
              (*before)[i] = Rebuilt(rebuilt);
            TakeLaneReads(lines_[i], held);
            if (as_floats) lines_[i] = HeldFormLine(lines_[i], info.form, as_floats);
            used_ |= as_floats;
          }
          held = out;
          live = info.falls_on;
          break;
        }
      }
    }
  }

  // What the words' way holds at the run's label beside `held`: lane 0 of
  // each scalar single the run stores, taken from the copy the words
  // wrote, and what it held at the words' start and they do not write (a
  // rebuild leaves the float as it was).
  HeldMask WordsWayHeld(const HeldRun& run, HeldMask held, std::string* edits) {
    const size_t k = static_cast<size_t>(&run - runs_.data());
    const HeldMask stored = run.early_stored | run.late_stored;
    const HeldMask taken = run.scalar & ~held;
    if (edits) {
      for (unsigned n = 0; n < 32; ++n)
        if (taken >> n & 1u) *edits += "    memcpy(&" + HeldFloat(n) + ", _vr" + std::to_string(n) + ", 4);\n";
      used_ |= taken;
    }
    return taken | (words_start_[k] & ~stored);
  }

  // The run's copy-ins of held registers take their floats; its stores of
  // scalar singles set the floats.
  void EditRun(const HeldRun& run, HeldMask held) {
    for (size_t i = run.open + 1; i < run.kept; ++i) {
      if (i == run.early) continue;
      const HeldMask named = HeldNamedCopies(lines_[i]);
      if (!(named & held)) continue;
      unsigned n = 0;
      while (!(named >> n & 1u)) ++n;
      lines_[i] = "        _v" + std::to_string(n) + " = (zrv_u32x4)(zrv_f32x4){" + HeldFloat(n) +
                  ", 0.0f, 0.0f, 0.0f};\n";
      used_ |= 1u << n;
    }
    for (const size_t line : {run.early, run.kept}) {
      if (line == kNoHeldLine) continue;
      for (unsigned n = 0; n < 32; ++n) {
        if (!(run.scalar >> n & 1u)) continue;
        const std::string v = std::to_string(n);
        const std::string store = "memcpy(_vr" + v + ", &_v" + v + ", 16);";
        const size_t at = lines_[line].find(store);
        if (at == std::string::npos) continue;
        lines_[line].replace(at, store.size(), HeldFloat(n) + " = ((zrv_f32x4)_v" + v + ")[0];");
        used_ |= 1u << n;
      }
    }
  }

  static bool IsResumeCheck(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first != std::string::npos && line.compare(first, 13, "if (c->pc != ") == 0;
  }

  void TakeLaneReads(std::string& line, HeldMask held) {
    std::vector<HeldLaneRead> reads = HeldLaneReads(line);
    for (auto read = reads.rbegin(); read != reads.rend(); ++read)
      if (held >> read->n & 1u) line.replace(read->at, read->length, HeldFloat(read->n));
  }

  // The rebuilds as a line of their own.
  std::string Rebuilt(HeldMask mask) {
    used_ |= mask;
    return mask ? "   " + HeldRebuilds(mask) + "\n" : "";
  }

  std::vector<std::string> lines_;
  std::vector<HeldLine> info_;
  std::map<std::string, int> labels_;
  std::vector<HeldRun> runs_;
  std::map<size_t, HeldMask> words_start_;
  std::vector<HeldMask> in_;
  std::vector<HeldMask> live_;  // at each line's start
  std::vector<size_t> label_line_;
  HeldMask used_ = 0;
};

}  // namespace

std::string WithRunSinglesHeld(const std::string& body, size_t from) {
  if (from > body.size() || body.find("DUDORI_LIKELY((", from) == std::string::npos ||
      body.find("_vlo", from) != std::string::npos || body.find("_vhi", from) != std::string::npos ||
      body.find("_hf", from) != std::string::npos)
    return body;
  std::vector<std::string> lines;
  for (size_t at = from; at < body.size();) {
    const size_t end = body.find('\n', at);
    if (end == std::string::npos) return body;  // a body ends with its last line's newline
    lines.push_back(body.substr(at, end + 1 - at));
    at = end + 1;
  }
  HeldBody held(std::move(lines));
  if (!held.Parse()) return body;
  held.Solve();
  std::string edited;
  if (!held.Edited(edited)) return body;
  return body.substr(0, from) + edited;
}

}  // namespace kestrune
