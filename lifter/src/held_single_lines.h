// The lines that work on a single's copy ("_vrN", lanes 1 to 3 zero) in a
// form the held singles pass can take on floats ("_hfN") instead: a select,
// a move, a constant, a load of one or two and a compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

using HeldMask = uint32_t;  // bit n: vn

std::string HeldFloat(unsigned n);
// The copies of `mask` rebuilt from their floats, " memcpy(...);" each.
std::string HeldRebuilds(HeldMask mask);
// The register number at `at` (digits, no name character behind them).
bool HeldNumber(std::string_view text, size_t at, unsigned& n, size_t& end);
// Whether a name starts at `at`: no name character in front.
bool HeldNameStart(std::string_view text, size_t at);

struct HeldForm {
  enum Kind {
    kNone,
    kSelect,    // FCSEL: d = `text` ? n : m
    kMove,      // FMOV Sd, Sn: d = n
    kConstant,  // d = the single whose bits `text` spells ("...ULL")
    kLoad,      // d = the 4 bytes `text` loads ("dudori_load32(c,...)")
    kLoadPair,  // d and m = the pair of singles `text` loads ("dudori_ldp32(c,...,&_p0,&_p1)")
    kCompare,   // FCMP: its native attempt reads lane 0 of the copies, its helper's way the copies
  } kind = kNone;
  unsigned d = 0, n = 0, m = 0;
  std::string text;
  size_t at = 0, length = 0;  // kLoad: the block it replaces; kCompare: where the helper's way starts
};

HeldForm HeldFormOf(std::string_view line);

// Whether the form writes `d` as a float where `held` are held (a select
// needs both its inputs held), and what it then reads of the floats.
bool HeldFormWrites(const HeldForm& form, HeldMask held);
HeldMask HeldFormWritten(const HeldForm& form);
HeldMask HeldFormReads(const HeldForm& form, HeldMask held);

// The line on floats: a writing form's new line where `held` are held; a
// compare's with the copies of `held` read as floats, rebuilt on its
// helper's way.
std::string HeldFormLine(const std::string& line, const HeldForm& form, HeldMask held);

}  // namespace kestrune
