// The guest addresses of a function's memory accesses as its lifted C text
// spells them: a general register plus a constant, read from the text of
// the helpers' first argument (the block's `_b` and `_o` too), so that a
// text pass can tell which accesses share a base register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

// Offsets beyond this from the base are left masked.
inline constexpr int64_t kLargestOffset = int64_t{1} << 32;

// A guest address as a text spells it: a general register (`reg`, -1 for
// none) plus a constant; `known` where the text is exactly that.
struct Address {
  bool known = false;
  int reg = -1;
  int64_t offset = 0;
};

// One access of the body: where its helper's name ("dudori_..." or
// "ZR_MEM_AT(") stands, and its address.
struct Access {
  size_t at = 0;
  Address address;
  std::vector<int64_t> starts;  // of the words it reaches, from the address
};

// Every masked access of `body` ("dudori_" helpers, ZR_MEM_AT), in order.
std::vector<Access> AccessesOf(const std::string& body);

// Whether any occurrence of the C name in `text` in [from, to) is written
// there: assigned, stepped or its address taken.
bool NameWritten(const std::string& text, const std::string& name, size_t from, size_t to);

// The test that the mask changes no address from `name` + `lowest` to
// `name` + `highest` (a C expression of a guest address): the first at
// most ZR_MEM_MASK less their span, so no sum wraps or leaves the window.
std::string WindowTest(const std::string& name, int64_t lowest, int64_t highest);

// One test for several bases that passes only where each base's WindowTest
// would: their offset values or-ed (each is at most the or) against the
// largest span, one compare for all.
struct WindowBase {
  std::string name;
  int64_t lowest = 0, highest = 0;
};
std::string JoinedWindowTest(const std::vector<WindowBase>& bases);

}  // namespace kestrune
