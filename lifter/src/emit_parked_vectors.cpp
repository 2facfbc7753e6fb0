// Vector registers that a loop only parks integer bits in. A compiler short
// of general registers keeps values in vector ones (FMOV between W or X and
// S or D, loads and stores of S and D, the 8-byte logical words, ADD and SUB
// of two 32-bit lanes). Each register's local (_vrN) is a 16-byte pair that
// clang keeps in a host vector register, so every such FMOV in the loop is a
// move between the host's vector and general registers on the loop's chain.
// Where every word of the loop that names a register is one of these, the
// loop works on the register's two halves as two 64-bit locals (_vloN,
// _vhiN) instead: loaded from the pair at every way into the loop, stored
// back at every way out. The halves hold the same bits as the pair would,
// word by word, so the registers, flags and memory are as they were wherever
// anything outside the loop can see them.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "a64.h"
#include "analysis.h"
#include "emit_text.h"
#include "function_emitter.h"

namespace kestrune {
namespace {

// How a word parks bits: its text renamed as it is (moves, loads, stores;
// a move between general and vector registers crosses between the host's
// kinds of register), or written anew on the halves (8-byte logical words,
// 32-bit lane sums).
enum class Parking { kNone, kMove, kCross, kLogic, kLaneSum };

// Loads and stores of one S or D register, or of a pair of them.
bool IsScalarVectorAccess(uint32_t w) {
  const unsigned size = w >> 30, opc = (w >> 22) & 3;
  const bool single = (w & 0x3f000000) == 0x3d000000 || (w & 0x3f200000) == 0x3c000000 ||
                      (w & 0x3f200c00) == 0x3c200800;
  if (single) return size >= 2 && opc <= 1;
  const bool pair = (w & 0x3e000000) == 0x2c000000 && ((w >> 23) & 7) != 0;
  return pair && size <= 1;
}

Parking ParkingOf(uint32_t w) {
  // FMOV, FABS and FNEG of S or D; FMOV of an immediate; FCSEL.
  const bool single_or_double = ((w >> 22) & 3) <= 1;
  if ((w & 0xff207c00) == 0x1e204000 && ((w >> 15) & 63) <= 2 && single_or_double) return Parking::kMove;
  if ((w & 0xff201fe0) == 0x1e201000 && single_or_double) return Parking::kMove;
  if ((w & 0xff200c00) == 0x1e200c00 && single_or_double) return Parking::kMove;
  // FMOV between a general register and S, D or the upper half of V.
  if ((w & 0x7f20fc00) == 0x1e200000 && ((w >> 17) & 3) == 3) return Parking::kCross;
  if (IsScalarVectorAccess(w)) return Parking::kMove;
  // AND, BIC, ORR, ORN and EOR of 8 bytes.
  if ((w & 0xff20fc00) == 0x0e201c00 || (w & 0xffe0fc00) == 0x2e201c00) return Parking::kLogic;
  // ADD and SUB of two 32-bit lanes.
  if ((w & 0xdfe0fc00) == 0x0ea08400) return Parking::kLaneSum;
  return Parking::kNone;
}

// The vector registers that a text names as locals.
std::set<int> NamedVectors(const std::string& text) {
  std::set<int> named;
  size_t length = 0;
  for (size_t at = text.find("_vr"); at != std::string::npos; at = text.find("_vr", at + 3))
    if (const int n = VectorNameAt(text, at, length); n >= 0) named.insert(n);
  return named;
}

std::string Low(int n) { return "_vlo" + std::to_string(n); }
std::string High(int n) { return "_vhi" + std::to_string(n); }

// The text with the halves of the registers in `parked` for their pair's
// elements ("_vrN[0]", "_vrN[1]") and for the pair's whole stores of a low
// half with a zero high half.
std::string Renamed(const std::string& text, const std::set<int>& parked) {
  std::string out;
  size_t copied = 0, length = 0;
  for (size_t at = text.find("_vr"); at != std::string::npos; at = text.find("_vr", at + 3)) {
    const int n = VectorNameAt(text, at, length);
    if (n < 0 || !parked.count(n)) continue;
    const size_t after = at + length;
    if (text.compare(after, 3, "[0]") == 0 || text.compare(after, 3, "[1]") == 0) {
      out.append(text, copied, at - copied);
      out += text[after + 1] == '0' ? Low(n) : High(n);
      copied = after + 3;
    }
  }
  out.append(text, copied, std::string::npos);
  // memcpy(_vrN, &((zrv_u64x2){VALUE, 0}), 16); with or without the spaces.
  std::string done;
  copied = 0;
  for (size_t at = out.find("memcpy(_vr"); at != std::string::npos; at = out.find("memcpy(_vr", at + 10)) {
    const int n = VectorNameAt(out, at + 7, length);
    if (n < 0 || !parked.count(n)) continue;
    size_t value = at + 7 + length;
    for (const char* open : {", &((zrv_u64x2){", ",&((zrv_u64x2){"})
      if (out.compare(value, std::string(open).size(), open) == 0) value += std::string(open).size();
    if (value == at + 7 + length) continue;
    const size_t close = out.find(", 0})", value), line = out.find('\n', value);
    if (close == std::string::npos || close > line || out.find('{', value) < close) continue;
    size_t end = close + 5;
    for (const char* tail : {", 16);", ",16);"})
      if (out.compare(end, std::string(tail).size(), tail) == 0) end += std::string(tail).size();
    if (end == close + 5) continue;
    done.append(out, copied, at - copied);
    done += Low(n) + " = " + out.substr(value, close - value) + "; " + High(n) + " = 0;";
    copied = end;
  }
  return done + out.substr(copied);
}

// The registers a three-register word names.
std::set<int> Operands(uint32_t w) {
  return {static_cast<int>(a64::Rd(w)), static_cast<int>(a64::Rn(w)), static_cast<int>(a64::Rm(w))};
}

// An 8-byte logical word or a 32-bit lane sum on the halves of its
// registers: the result's high half is zero, as the word writes it.
std::string HalvesText(uint32_t w) {
  const int d = static_cast<int>(a64::Rd(w)), n = static_cast<int>(a64::Rn(w)), m = static_cast<int>(a64::Rm(w));
  std::string value;
  if (ParkingOf(w) == Parking::kLogic) {
    static const char* const ops[5] = {" & ", " & ~", " | ", " | ~", " ^ "};
    value = Low(n) + ops[(w >> 29) & 1 ? 4 : (w >> 22) & 3] + Low(m);
  } else {
    const std::string op = (w >> 29) & 1 ? " - " : " + ";
    const std::string a = Low(n), b = Low(m);
    value = "(uint64_t)(uint32_t)((uint32_t)" + a + op + "(uint32_t)" + b + ") | (uint64_t)(uint32_t)((uint32_t)(" +
            a + " >> 32)" + op + "(uint32_t)(" + b + " >> 32)) << 32";
  }
  return "{ uint64_t _t = " + value + "; " + Low(d) + " = _t; " + High(d) + " = 0; }\n";
}

// A word's text in the loop: from the end of its comment's line to the next
// comment or label.
struct WordText {
  uint32_t word = 0;
  size_t begin = 0, end = 0;
};

// Whether the text at `at` starts a line that is a label ("NAME:;"), with
// the name's end.
bool LabelLineAt(const std::string& text, size_t at, size_t& name_end) {
  name_end = at;
  while (name_end < text.size() && IdentifierChar(text[name_end])) ++name_end;
  return name_end > at && text.compare(name_end, 2, ":;") == 0;
}

// The labels that a text defines at its lines' starts.
std::set<std::string> DefinedLabels(const std::string& text) {
  std::set<std::string> labels;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    size_t end = 0;
    if (LabelLineAt(text, at, end)) labels.insert(text.substr(at, end - at));
    if (text.find('\n', at) == std::string::npos) break;
  }
  return labels;
}

// Every "goto NAME;" whose name is (`inside`) or is not in `labels`
// prefixed with `copies` inside a block of its own.
std::string WithCopiesAtGotos(const std::string& text, const std::set<std::string>& labels, bool inside,
                              const std::string& copies) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find("goto "); at != std::string::npos; at = text.find("goto ", at + 5)) {
    if (at > 0 && IdentifierChar(text[at - 1])) continue;
    size_t end = at + 5;
    while (end < text.size() && IdentifierChar(text[end])) ++end;
    if (end >= text.size() || text[end] != ';' || labels.count(text.substr(at + 5, end - at - 5)) != inside) continue;
    out.append(text, copied, at - copied);
    out += "{ " + copies + text.substr(at, end + 1 - at) + " }";
    copied = end + 1;
  }
  return out + text.substr(copied);
}

// How often a name appears in a text as a whole name.
size_t NameCount(const std::string& text, const std::string& name) {
  size_t count = 0;
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size()))
    count += (at == 0 || !IdentifierChar(text[at - 1])) &&
             (at + name.size() >= text.size() || !IdentifierChar(text[at + name.size()]));
  return count;
}

// The texts of a loop's words, with the registers that a word which is no
// parking word names (`kept`) and those that a word crossing between the
// host's kinds of register names (`crossing`).
std::vector<WordText> WordTexts(const std::string& loop, std::set<int>& kept, std::set<int>& crossing) {
  std::vector<WordText> words;
  for (size_t at = loop.find("    /* "); at != std::string::npos; at = loop.find("\n    /* ", at) + 1) {
    const size_t close = loop.find(" */\n", at), colon = loop.find(": ", at);
    if (close == std::string::npos || colon > close) break;
    WordText word;
    // Another comment than a word's (its address and 8 hex digits) is text
    // of no parking word.
    const std::string digits = loop.substr(colon + 2, close - colon - 2);
    if (digits.size() == 8 && digits.find_first_not_of("0123456789abcdef") == std::string::npos)
      word.word = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    word.begin = close + 4;
    word.end = word.begin;
    size_t name_end = 0;
    while (word.end < loop.size() && loop.compare(word.end, 7, "    /* ") != 0 && !LabelLineAt(loop, word.end, name_end))
      word.end = loop.find('\n', word.end) + 1;
    const Parking parking = ParkingOf(word.word);
    const std::set<int> named = NamedVectors(loop.substr(word.begin, word.end - word.begin));
    if (parking == Parking::kNone) kept.insert(named.begin(), named.end());
    if (parking != Parking::kNone && parking != Parking::kMove) crossing.insert(named.begin(), named.end());
    words.push_back(word);
    if (loop.find("\n    /* ", at) == std::string::npos) break;
  }
  return words;
}

// The loop with its parking words' texts on the halves of `parked`.
std::string OnHalves(const std::string& loop, const std::vector<WordText>& words, const std::set<int>& parked) {
  std::string out;
  size_t copied = 0;
  for (const WordText& word : words) {
    const Parking parking = ParkingOf(word.word);
    if (parking == Parking::kNone) continue;
    const std::string text = loop.substr(word.begin, word.end - word.begin);
    std::string now = Renamed(text, parked);
    if (parking == Parking::kLogic || parking == Parking::kLaneSum) {
      const std::set<int> named = NamedVectors(text), operands = Operands(word.word);
      const bool one_statement = text.compare(0, 6, "{ zrv_") == 0 && text.find('\n') == text.size() - 1 &&
                                 text.find("goto") == std::string::npos && text.find("c->") == std::string::npos;
      if (one_statement && std::includes(operands.begin(), operands.end(), named.begin(), named.end()) &&
          std::includes(parked.begin(), parked.end(), operands.begin(), operands.end()))
        now = HalvesText(word.word);
    }
    out.append(loop, copied, word.begin - copied);
    out += now;
    copied = word.end;
  }
  return out + loop.substr(copied);
}

// The registers of `candidates` the loop keeps in halves. A logical word or
// lane sum with a register left in its pair stays a host vector operation,
// and keeps its other registers in theirs: each would cross between the
// host's vector and general registers there. A register still named in its
// pair after the rewrite, or copied to or from the record, stays in its pair.
std::set<int> ParkedRegisters(const std::string& loop, const std::vector<WordText>& words, std::set<int> parked) {
  for (bool again = true; again;) {
    again = false;
    for (const WordText& word : words) {
      if (ParkingOf(word.word) != Parking::kLogic && ParkingOf(word.word) != Parking::kLaneSum) continue;
      const std::set<int> operands = Operands(word.word);
      const bool all = std::includes(parked.begin(), parked.end(), operands.begin(), operands.end());
      for (const int n : operands) again = (!all && parked.erase(n) != 0) || again;
    }
    const std::string text = OnHalves(loop, words, parked);
    const std::set<int> left = NamedVectors(text);
    for (auto it = parked.begin(); it != parked.end();) {
      const std::string arg = "(" + std::to_string(*it) + ")";
      const bool copied = text.find("VS" + arg) != std::string::npos || text.find("VL" + arg) != std::string::npos ||
                          text.find("VD" + arg) != std::string::npos;
      const bool stays = left.count(*it) || copied;
      again = again || stays;
      it = stays ? parked.erase(it) : std::next(it);
    }
  }
  return parked;
}

// Whether the text around a loop (`before`, `after`, the exit blocks) names
// the loop's labels only in gotos.
bool OnlyGotosIn(const std::set<std::string>& labels, const std::string& before, const std::string& after,
                 const std::string& exit_blocks) {
  for (const std::string& name : labels) {
    const size_t named = NameCount(before, name) + NameCount(after, name) + NameCount(exit_blocks, name);
    if (named != NameCount(before, "goto " + name) + NameCount(after, "goto " + name)) return false;
  }
  return true;
}

// The halves' loads from their pairs (`in`) or stores back.
std::string HalfCopies(const std::set<int>& parked, bool in) {
  std::string text;
  for (const int n : parked) {
    const std::string pair = "_vr" + std::to_string(n);
    text += in ? Low(n) + " = " + pair + "[0]; " + High(n) + " = " + pair + "[1]; "
               : pair + "[0] = " + Low(n) + "; " + pair + "[1] = " + High(n) + "; ";
  }
  return text;
}

}  // namespace

void FunctionEmitter::KeepParkedVectorsInHalves() {
  // The loops: a label and the last direct branch back to it, smallest first.
  std::vector<std::pair<uint64_t, uint64_t>> loops, done;
  for (const uint64_t first : Labels()) {
    uint64_t back = 0, target = 0;
    for (uint64_t p = first; p < function_.end; p += 4) {
      const uint32_t w = image_.Word(p);
      if (Reached(p) && !a64::IsBl(w) && DirectTarget(w, p, target) && target == first) back = p;
    }
    if (back != 0) loops.push_back({first, back});
  }
  std::sort(loops.begin(), loops.end(), [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
  std::set<int> declared;
  for (const auto& [first, back] : loops) {
    bool overlaps = false;
    for (const auto& [f, b] : done) overlaps = overlaps || (first <= b && f <= back);
    // The loop's text: from its label to the line of its branch back.
    const std::string label = "L_" + Hex(first);
    const size_t label_at = overlaps ? std::string::npos : body_.find("\n" + label + ":;\n", frame_end_);
    const size_t comment = label_at == std::string::npos ? label_at : body_.find("/* " + Hex(back) + ": ", label_at);
    const size_t jump = comment == std::string::npos ? comment : body_.find("goto " + label + ";", comment);
    const size_t line_end = jump == std::string::npos ? jump : body_.find('\n', jump);
    if (line_end == std::string::npos || body_.find("\n    /* ", comment) < jump) continue;
    const size_t begin = label_at + 1, end = line_end + 1;
    const std::string loop = body_.substr(begin, end - begin);
    // Ways out other than the loop's gotos and its end are not followed;
    // neither are the record's vector registers, floating-point runs, nor
    // marks that later passes still turn into text.
    bool plain = loop.find("_vr") != std::string::npos;
    for (const char* other : {"return", "c->vreg", "goto R_", "goto *", "\x01", "\x02"})
      plain = plain && loop.find(other) == std::string::npos;
    if (!plain) continue;
    std::set<int> kept, crossing, candidates;
    const std::vector<WordText> words = WordTexts(loop, kept, crossing);
    // A register only moved, loaded and stored gains nothing from the
    // halves but their copies at the ways in and out.
    for (const int n : NamedVectors(loop))
      if (!kept.count(n) && crossing.count(n)) candidates.insert(n);
    const std::set<int> parked = ParkedRegisters(loop, words, candidates);
    const std::set<std::string> labels = DefinedLabels(loop);
    const std::string before = body_.substr(0, begin), after = body_.substr(end);
    if (parked.empty() || !OnlyGotosIn(labels, before, after, exit_blocks_)) continue;
    const std::string in = HalfCopies(parked, true), out = HalfCopies(parked, false);
    body_ = WithCopiesAtGotos(before, labels, true, in) + "    " + in + "\n" +
            WithCopiesAtGotos(OnHalves(loop, words, parked), labels, false, out) + "    " + out + "\n" +
            WithCopiesAtGotos(after, labels, true, in);
    declared.insert(parked.begin(), parked.end());
    done.push_back({first, back});
  }
  std::string locals;
  for (const int n : declared) locals += (locals.empty() ? "    uint64_t " : ", ") + Low(n) + ", " + High(n);
  if (!locals.empty()) body_.insert(frame_end_, locals + ";\n");
}

}  // namespace kestrune
