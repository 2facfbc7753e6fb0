// Test tool: links modules as the lifter does and writes the linked
// image's bytes, so that tests can read what the relocations stored.
//
//   link-image <out.bin> <base hex> <module>...
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "image.h"
#include "link.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <out.bin> <base hex> <module>...\n", argv[0]);
    return 2;
  }
  try {
    std::vector<kestrune::Image> images;
    for (int i = 3; i < argc; ++i) images.push_back(kestrune::LoadImage(argv[i]));
    kestrune::LinkReport report;
    kestrune::Image linked = kestrune::Link(images, std::stoull(argv[2], nullptr, 16), report);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(linked.bytes.data()),
              static_cast<std::streamsize>(linked.bytes.size()));
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
