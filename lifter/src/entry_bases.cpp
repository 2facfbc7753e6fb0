#include "entry_bases.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "emit_text.h"
#include "exact_restarts.h"
#include "guest_addresses.h"

namespace kestrune {
namespace {

// Accesses of at least this many words' addresses share one register's test.
constexpr int kAccessesPerBase = 2;
// The lowest and highest address an access of one base starts at, from it.
struct BaseRange {
  int accesses = 0;
  int64_t lowest = kLargestOffset, highest = -kLargestOffset;
};

// What the entry test reads for register `reg`: its copy where the entry
// loads it, the record where the body loads it once, at the function's
// level, behind nothing but loads from the entry (no label, no store, no
// call: the record holds the same there); "" where neither.
std::string EntryValue(const std::string& head, const std::string& body, int reg) {
  const std::string n = std::to_string(reg), load = "XL(" + n + ")";
  if (body.find("XD(" + n + ")") != std::string::npos) return "";
  const size_t first = body.find(load);
  if (head.find(load) != std::string::npos || head.find("XD(" + n + ")") != std::string::npos)
    return first == std::string::npos ? "_x" + n : "";
  if (first == std::string::npos || body.find(load, first + 1) != std::string::npos) return "";
  const std::string before = body.substr(0, first);
  if (BraceDepth(before) != 0 || before.find(":;") != std::string::npos || SeenByGuest(before)) return "";
  return "c->x[" + n + "]";
}


}  // namespace

std::string WithBasesTestedAtEntry(const std::string& text, const std::string& copy_name) {
  static const std::string kOpening = "(GuestContext* c) {\n";
  const std::string call = "{ " + copy_name + "(c); return; }";
  const std::string copy_opening = "void " + copy_name + kOpening;
  const size_t copy = text.find(copy_opening);
  const size_t opening = copy == std::string::npos ? copy : text.find(kOpening, copy + copy_opening.size());
  if (opening == std::string::npos || text.find(call, opening) == std::string::npos) return text;
  // The entry: the declarations and the record's loads in front of the first word.
  const size_t head_begin = opening + kOpening.size();
  const size_t head_end = text.find("\n    /* ", head_begin);
  if (head_end == std::string::npos) return text;
  const std::string head = text.substr(head_begin, head_end + 1 - head_begin);
  if (head.find(":;") != std::string::npos || SeenByGuest(head)) return text;
  const std::string body = text.substr(head_end + 1);
  const std::vector<Access> accesses = AccessesOf(body);
  std::map<int, BaseRange> ranges;
  for (const Access& access : accesses) {
    if (!access.address.known || access.address.reg < 0) continue;
    BaseRange& range = ranges[access.address.reg];
    for (const int64_t start : access.starts) {
      range.lowest = std::min(range.lowest, access.address.offset + start);
      range.highest = std::max(range.highest, access.address.offset + start);
    }
    ++range.accesses;
  }
  // Only registers loaded once from the entry's record and never written
  // hold their tested value everywhere.
  std::string test;
  for (auto it = ranges.begin(); it != ranges.end();) {
    const std::string name = "_x" + std::to_string(it->first), value = EntryValue(head, body, it->first);
    if (value.empty() || it->second.accesses < kAccessesPerBase || NameWritten(head, name, 0, head.size()) ||
        NameWritten(body, name, 0, body.size())) {
      it = ranges.erase(it);
      continue;
    }
    test += (test.empty() ? "" : " && ") + WindowTest(value, it->second.lowest, it->second.highest);
    ++it;
  }
  if (ranges.empty()) return text;
  std::string out = text.substr(0, head_end + 1) + "    if (!DUDORI_LIKELY(" + test + ")) " + call + "\n";
  std::vector<size_t> unmasked;
  for (const Access& access : accesses)
    if (access.address.known && ranges.count(access.address.reg)) unmasked.push_back(access.at);
  return out + WithUnmaskedAccesses(body, unmasked);
}

}  // namespace kestrune
