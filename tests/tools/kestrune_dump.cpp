// Test tool: loads a module with the lifter's loader and prints everything
// it read as JSON, so that tests can compare it with the LLVM tools.
//
//   kestrune-dump <module> [--bytes <file>]
#include <cstdio>
#include <fstream>
#include <string>

#include "image.h"

namespace {

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

std::string Num(uint64_t v) { return std::to_string(v); }

void Dump(const kestrune::Image& im) {
  std::string j = "{";
  j += "\"name\":" + Quote(im.name) + ",\"kind\":" + Quote(im.kind);
  j += ",\"size\":" + Num(im.bytes.size()) + ",\"text_start\":" + Num(im.text_start);
  j += ",\"text_end\":" + Num(im.text_end) + ",\"entry\":" + Num(im.entry);
  std::string id;
  // Two digits per byte keep leading zeros, so bytes 0a ff give "0aff".
  for (uint8_t b : im.build_id) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", b);
    id += buf;
  }
  j += ",\"build_id\":" + Quote(id) + ",\"mod0\":" + Num(im.mod0);
  j += ",\"dynamic\":" + Num(im.dynamic) + ",\"eh_frame_hdr\":[" + Num(im.eh_frame_hdr_start) +
       "," + Num(im.eh_frame_hdr_end) + "]";
  j += ",\"init\":" + Num(im.init) + ",\"fini\":" + Num(im.fini);
  j += ",\"init_array\":[" + Num(im.init_array) + "," + Num(im.init_array_size) + "]";
  j += ",\"fini_array\":[" + Num(im.fini_array) + "," + Num(im.fini_array_size) + "]";
  j += ",\"segments\":[";
  // The comma goes before each element but the first, so an empty list stays a valid []. The
  // fields have no keys here; a reader depends on their order.
  for (size_t i = 0; i < im.segments.size(); ++i) {
    const auto& s = im.segments[i];
    j += std::string(i ? "," : "") + "[" + Num(s.offset) + "," + Num(s.size) + "," +
         Num(s.mem_size) + "," + (s.exec ? "true" : "false") + "," + (s.write ? "true" : "false") + "]";
  }
  j += "],\"dynamic_symbols\":[";
  for (size_t i = 0; i < im.dynamic_symbols.size(); ++i) {
    const auto& s = im.dynamic_symbols[i];
    j += std::string(i ? "," : "") + "{\"name\":" + Quote(s.name) + ",\"value\":" + Num(s.value) +
         ",\"defined\":" + (s.defined ? "true" : "false") + ",\"function\":" +
         (s.function ? "true" : "false") + ",\"binding\":" + Num(s.binding) +
         ",\"visibility\":" + Num(s.visibility) + ",\"absolute\":" + (s.absolute ? "true" : "false") + "}";
  }
  j += "],\"relocations\":[";
  for (size_t i = 0; i < im.relocations.size(); ++i) {
    // The addend bypasses Num, whose uint64_t parameter would turn -8 into 18446744073709551608.
    const auto& r = im.relocations[i];
    j += std::string(i ? "," : "") + "[" + Num(r.offset) + "," + Num(r.info) + "," +
         std::to_string(r.addend) + "]";
  }
  j += "],\"fde_starts\":[";
  for (size_t i = 0; i < im.fde_starts.size(); ++i) j += std::string(i ? "," : "") + Num(im.fde_starts[i]);
  j += "],\"fde_ranges\":[";
  for (size_t i = 0; i < im.fde_ranges.size(); ++i)
    j += std::string(i ? "," : "") + "[" + Num(im.fde_ranges[i].first) + "," + Num(im.fde_ranges[i].second) + "]";
  j += "],\"symbols\":{";
  bool first = true;
  // JSON keys must be strings, so the address is quoted in decimal: 4096 becomes "4096". The loop
  // has no index, hence the flag for the comma.
  for (const auto& [at, name] : im.symbols) {
    j += std::string(first ? "" : ",") + "\"" + Num(at) + "\":" + Quote(name);
    first = false;
  }
  j += "}}\n";
  std::fputs(j.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong arguments end with 2 and a failed load with 1, so a caller can tell them apart.
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--bytes")) {
    std::fprintf(stderr, "usage: %s <module> [--bytes <file>]\n", argv[0]);
    return 2;
  }
  try {
    kestrune::Image im = kestrune::LoadImage(argv[1]);
    Dump(im);
    if (argc == 4)
      std::ofstream(argv[3], std::ios::binary)
          .write(reinterpret_cast<const char*>(im.bytes.data()), static_cast<std::streamsize>(im.bytes.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
