// Functions whose saved x29 and x30 stay in their stack slots across every
// store they and their callees make, as long as the frame lies outside the
// image range those stores reach: all of them at an ADRP page plus
// immediates. Behind one entry test of the stack pointer against that range
// such a function comes back to the x30 it was entered with, so entered by a
// direct call its returns' tests of where they go hold (frame_kept_entries).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "analysis.h"
#include "image.h"
#include "register_liveness.h"

namespace kestrune {

struct KeptFrame {
  // The image offsets [from, to) the stores may reach while the slots hold.
  uint64_t stores_from = 0, stores_to = 0;
  // The slots of x29 and x30, from the entry's stack pointer.
  int64_t slots_from = 0, slots_to = 0;
  // The LDPs that reload x29 and x30 from their slots.
  std::set<uint64_t> restores;
  // No callee writes x29 into the record: where the text stores it there
  // only at its exits, the record holds the entry's x29 at each restore.
  bool callees_keep_x29 = true;
};

// Of the `candidates`, those whose every return goes through the x30 they
// were entered with where the frame lies outside the stores' range: their
// words are data processing on general registers, loads, stores at a known
// image offset or the stack, branches within the function, RET and direct
// calls of functions that write neither x30 nor the stack pointer and store
// only at known image offsets.
std::map<uint64_t, KeptFrame> KeptFrames(const Image& image, const Analysis& analysis,
                                         const RegisterSummaries& summaries, const std::set<uint64_t>& candidates);

// The file's functions with each kept function's body in an always inlined
// fk_<address>(c, zrv_called, zrv_x29, zrv_x30), f_<address> passing 0, and
// the file's direct calls of it going to fc_<address>, which passes 1 and the
// entry's x29 and x30 where its frame lies outside the stores' range.
std::string WithKeptFrameEntries(const std::string& functions, const std::map<uint64_t, KeptFrame>& kept);

}  // namespace kestrune
