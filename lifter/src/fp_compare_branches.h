// A floating-point compare whose flags only its next word's conditional
// branch reads, branching on the compare itself.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// FCMP or FCMPE (any precision, against a register or zero).
bool IsFpCompareWord(uint32_t w);

// `compare` is the text of FCMP or FCMPE (`compare_word`) as the flag pass
// leaves it: its comment line, then "{ if (zrv_fpx_fcmpNN(gate, a, b)) {
// flag copies } else { helper, flags loaded } }". `branch` is the text of
// the B.cond after it (`branch_word`): its comment line, then "    if
// (condition) goto L_target;". Where both have these forms and the flags
// are dead behind the branch on both ways, the compare decides the branch
// from the operands where they are ordered (and from the flags loaded
// after the helper): `adjacent`, with no trace point at the branch, it
// jumps itself and `branch` keeps its comment alone; otherwise (words that
// read no flag between the two, or the branch's trace point) Z's copy
// carries the answer to the branch. False, with neither changed, for any
// other form.
bool FoldCompareIntoBranch(uint32_t compare_word, uint32_t branch_word, bool adjacent, std::string& compare,
                           std::string& branch);

// The same for the kept way of a floating-point run that ends in the
// compare, whose words run on to the run's label `label` in front of the
// branch: in `text`, the one jump to the label, behind the flag copies the
// way sets from the run's compare, sets Z's copy to the branch's answer
// instead. False, with `text` unchanged, where the jump or the copies take
// another form.
bool CarryRunCompare(uint32_t branch_word, const std::string& label, std::string& text);

}  // namespace kestrune
