// Loading of ELF64 AArch64, NRO and NSO modules into an Image.
#include "image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <tuple>

#include "bytes.h"
#include "read_input.h"

namespace kestrune {
namespace {

constexpr size_t kMinFileSize = 128;

std::string HexText(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  return buf;
}

bool HasMagic(const std::vector<uint8_t>& file, size_t at, const char* magic) {
  return file.size() >= at + 4 && std::equal(magic, magic + 4, file.begin() + at);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> file;
  int error = 0;
  switch (ReadInput(path, kMaxModuleFileSize, file, error)) {
    case InputRead::kRead: return file;
    case InputRead::kCannotOpen: throw std::runtime_error("cannot open " + path + ": " + std::strerror(error));
    case InputRead::kCannotRead: throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    case InputRead::kDevice: throw std::runtime_error(path + ": not a module file but a device");
    case InputRead::kTooLarge: break;
  }
  throw std::runtime_error(path + ": " + TooLargeText(kMaxModuleFileSize));
}

// A NUL-terminated name of a string table that ends at `end` (or at the
// file's end); an unterminated name ends there.
std::string FileCString(const std::vector<uint8_t>& file, uint64_t offset, uint64_t end) {
  end = std::min<uint64_t>(end, file.size());
  if (offset >= end) return {};
  const uint8_t* first = file.data() + offset;
  const uint8_t* last = std::find(first, file.data() + end, uint8_t{0});
  return std::string(first, last);
}

// A table of `count` entries of `size` bytes at `offset` lies in the file.
void NeedTable(const std::vector<uint8_t>& file, uint64_t offset, uint64_t count, uint64_t size) {
  if (offset > file.size() || (size != 0 && count > (file.size() - offset) / size)) ThrowPastEnd();
}

// Several symbols at one address (aliases) may disagree on the size; the
// largest covers the function.
void NoteSymbolSize(Image& image, uint64_t value, uint64_t size) {
  if (size == 0) return;
  uint64_t& known = image.symbol_sizes[value];
  known = std::max(known, size);
}

constexpr uint64_t kElfSymbolSize = 24;

// One symbol table: [offset, offset + size) of the file, names in the
// string table [strtab, strtab + strsize).
struct ElfSymbolTable {
  uint64_t offset, size, strtab, strsize;
  bool operator<(const ElfSymbolTable& o) const {
    return std::tie(offset, size, strtab, strsize) < std::tie(o.offset, o.size, o.strtab, o.strsize);
  }
};

void ReadElfSymbols(Image& image, const std::vector<uint8_t>& file, const ElfSymbolTable& table) {
  NeedTable(file, table.offset, table.size / kElfSymbolSize, kElfSymbolSize);
  NameBudget budget(std::min<uint64_t>(table.strsize, file.size()));
  // The string table, cut at the file's end.
  uint64_t strtab_end = table.strtab < file.size() && table.strsize < file.size() - table.strtab
                            ? table.strtab + table.strsize
                            : file.size();
  for (uint64_t e = 0; e + kElfSymbolSize <= table.size; e += kElfSymbolSize) {
    uint64_t entry = table.offset + e;
    uint8_t info = Read8(file, entry + 4);
    uint16_t shndx = Read16(file, entry + 6);
    if (shndx == 0 || (info & 0xf) != 2) continue;
    uint64_t value = Read64(file, entry + 8);
    NoteSymbolSize(image, value, Read64(file, entry + 16));
    if (image.symbols.count(value)) continue;  // an earlier name is kept
    uint64_t name = table.strtab + Read32(file, entry);
    std::string text = FileCString(file, name, strtab_end);
    budget.Take(text.size());
    image.symbols.emplace(value, std::move(text));
  }
}

// Each distinct symbol table is read once, however often the section
// headers name it (a header size of 0 makes every header the first).
void ReadElfSymbolTables(Image& image, const std::vector<uint8_t>& file,
                         uint64_t shoff, uint16_t shentsize, uint16_t shnum) {
  NeedTable(file, shoff, shnum, shentsize);
  std::set<ElfSymbolTable> read;
  for (uint16_t i = 0; i < shnum; ++i) {
    uint64_t sh = shoff + uint64_t{i} * shentsize;
    if (Read32(file, sh + 4) != 2) continue;  // SHT_SYMTAB
    uint64_t strtab_header = shoff + uint64_t{Read32(file, sh + 40)} * shentsize;
    ElfSymbolTable table{Read64(file, sh + 24), Read64(file, sh + 32), Read64(file, strtab_header + 24),
                         Read64(file, strtab_header + 32)};
    if (read.insert(table).second) ReadElfSymbols(image, file, table);
  }
}

// The executable sections (SHF_ALLOC and SHF_EXECINSTR, not SHT_NOBITS)
// that lie in an executable segment, in ascending order, each once.
void ReadElfCodeSections(Image& image, const std::vector<uint8_t>& file,
                         uint64_t shoff, uint16_t shentsize, uint16_t shnum) {
  NeedTable(file, shoff, shnum, shentsize);
  for (uint16_t i = 0; i < shnum; ++i) {
    uint64_t sh = shoff + uint64_t{i} * shentsize;
    if (Read32(file, sh + 4) == 8 || (Read64(file, sh + 8) & 6) != 6) continue;
    uint64_t start = Read64(file, sh + 16), size = Read64(file, sh + 32);
    uint64_t segment_end = image.TextEnd(start);
    if (size == 0 || segment_end == 0 || size > segment_end - start) continue;
    image.code_sections.emplace_back(start, start + size);
  }
  auto& sections = image.code_sections;
  std::sort(sections.begin(), sections.end());
  // Sections that overlap (only a made-up file has them) become one, so that
  // the list is disjoint and a lookup is one binary search.
  std::vector<std::pair<uint64_t, uint64_t>> disjoint;
  for (const auto& section : sections) {
    if (!disjoint.empty() && section.first < disjoint.back().second)
      disjoint.back().second = std::max(disjoint.back().second, section.second);
    else
      disjoint.push_back(section);
  }
  sections = std::move(disjoint);
}

void LoadElf(Image& image, const std::vector<uint8_t>& file, uint64_t max_size) {
  if (file[4] != 2 || file[5] != 1 || Read16(file, 18) != 183)
    throw std::runtime_error("expected a little-endian ELF64 AArch64 file");
  image.entry = Read64(file, 24);
  uint64_t phoff = Read64(file, 32);
  uint64_t shoff = Read64(file, 40);
  uint16_t phentsize = Read16(file, 54), phnum = Read16(file, 56);
  uint16_t shentsize = Read16(file, 58), shnum = Read16(file, 60);
  NeedTable(file, phoff, phnum, phentsize);
  // Segments may overlap; what they copy together is bounded like the image,
  // so that one large segment named by every header is not copied 65,535 times.
  uint64_t copied = 0;
  for (uint16_t i = 0; i < phnum; ++i) {
    uint64_t ph = phoff + uint64_t{i} * phentsize;
    if (Read32(file, ph) != 1) continue;  // PT_LOAD
    uint32_t flags = Read32(file, ph + 4);
    uint64_t file_size = Read64(file, ph + 32);
    if (file_size > max_size - copied)
      throw std::runtime_error("the segments copy more than the " + std::to_string(max_size >> 20) +
                               " MiB limit from the file");
    copied += file_size;
    Place(image, file, Read64(file, ph + 8), Read64(file, ph + 16), file_size, Read64(file, ph + 40),
          flags & 1, flags & 2, max_size);
  }
  ReadElfSymbolTables(image, file, shoff, shentsize, shnum);
  ReadElfCodeSections(image, file, shoff, shentsize, shnum);
}

void LoadNro(Image& image, const std::vector<uint8_t>& file, uint64_t max_size) {
  uint32_t bss = Read32(file, 0x38);
  for (int i = 0; i < 3; ++i) {
    uint32_t offset = Read32(file, 0x20 + 8 * i);
    uint32_t size = Read32(file, 0x24 + 8 * i);
    uint64_t mem_size = uint64_t{size} + (i == 2 ? bss : 0);
    Place(image, file, offset, offset, size, mem_size, i == 0, i == 2, max_size);
  }
}

void LoadNso(Image& image, const std::vector<uint8_t>& file, uint64_t max_size) {
  uint32_t flags = Read32(file, 0x0c);
  uint32_t bss = Read32(file, 0x3c);
  for (int i = 0; i < 3; ++i) {
    uint32_t file_offset = Read32(file, 0x10 + 16 * i);
    uint32_t offset = Read32(file, 0x14 + 16 * i);
    uint32_t size = Read32(file, 0x18 + 16 * i);
    uint64_t mem_size = uint64_t{size} + (i == 2 ? bss : 0);
    if (!(flags & (1u << i))) {
      Place(image, file, file_offset, offset, size, mem_size, i == 0, i == 2, max_size);
      continue;
    }
    uint32_t compressed = Read32(file, 0x60 + 4 * i);
    if (uint64_t{file_offset} + compressed > file.size())
      throw std::runtime_error("NSO: a compressed segment runs past the file");
    if (size > max_size)
      throw std::runtime_error("NSO: a segment is larger than the image limit");
    // No LZ4 byte yields more than 255 bytes, so a stream too short for its
    // size is refused before the output is made.
    if (size / 255 > compressed) throw std::runtime_error("NSO: a segment decompressed to the wrong size");
    std::vector<uint8_t> decoded =
        Lz4DecodeBlock(file.data() + file_offset, compressed, size);
    Place(image, decoded, 0, offset, size, mem_size, i == 0, i == 2, max_size);
  }
}

// Without a symbol table, names come from the defined function symbols of
// the dynamic table that point into code.
void NameFromDynamicSymbols(Image& image) {
  for (const DynSymbol& s : image.dynamic_symbols) {
    if (!s.defined || !s.function || s.absolute) continue;
    for (const Segment& seg : image.segments) {
      if (seg.exec && s.value >= seg.offset && s.value - seg.offset < seg.size) {
        image.symbols.emplace(s.value, s.name);
        NoteSymbolSize(image, s.value, s.size);
        break;
      }
    }
  }
}

}  // namespace

uint32_t Image::Word(uint64_t offset) const { return Read32(bytes, offset); }
uint64_t Image::Dword(uint64_t offset) const { return Read64(bytes, offset); }

bool Image::InText(uint64_t offset) const { return TextEnd(offset) != 0; }

bool Image::InCode(uint64_t offset) const { return CodeEnd(offset) != 0; }

namespace {

bool InSegment(const Segment& s, uint64_t offset) {
  return offset >= s.offset && offset - s.offset < s.size;
}

}  // namespace

uint64_t Image::CodeEnd(uint64_t offset) const {
  for (const Segment& s : segments) {
    if (!s.exec || !InSegment(s, offset)) continue;
    // The sections are sorted and disjoint: only the last one that starts
    // at or before `offset` can hold it.
    auto after = std::upper_bound(code_sections.begin(), code_sections.end(), offset,
                                  [](uint64_t o, const auto& section) { return o < section.first; });
    if (after != code_sections.begin() && offset < std::prev(after)->second) return std::prev(after)->second;
    // A segment without executable sections is code as a whole.
    auto first_in_segment = std::lower_bound(code_sections.begin(), code_sections.end(), s.offset,
                                             [](const auto& section, uint64_t o) { return section.first < o; });
    bool sectioned = first_in_segment != code_sections.end() && InSegment(s, first_in_segment->first);
    return sectioned ? 0 : s.offset + s.size;
  }
  return 0;
}

std::vector<std::pair<uint64_t, uint64_t>> Image::CodeRanges() const {
  if (code_sections.empty()) return {{text_start, text_end}};
  std::vector<std::pair<uint64_t, uint64_t>> ranges = code_sections;
  for (const Segment& s : segments) {
    bool sectioned = std::any_of(code_sections.begin(), code_sections.end(),
                                 [&](const auto& section) { return InSegment(s, section.first); });
    if (s.exec && !sectioned) ranges.emplace_back(s.offset, s.offset + s.size);
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

bool Image::InModuleHeader(uint64_t offset) const {
  if (mod0 == 0) return false;
  return offset == text_start + 4 || (offset >= mod0 && offset - mod0 < kMod0Size);
}

uint64_t Image::TextEnd(uint64_t offset) const {
  for (const Segment& s : segments)
    if (s.exec && offset >= s.offset && offset - s.offset < s.size)
      return s.offset + s.size;
  return 0;
}

void Place(Image& image, const std::vector<uint8_t>& source, uint64_t position,
           uint64_t image_offset, uint64_t file_size, uint64_t mem_size,
           bool exec, bool write, uint64_t max_size) {
  if (position > source.size() || file_size > source.size() - position)
    throw std::runtime_error("segment runs past end of file");
  // A segment never holds fewer bytes in memory than it takes from the file.
  uint64_t extent = std::max(file_size, mem_size);
  if (image_offset > max_size || extent > max_size - image_offset)
    throw std::runtime_error("segment at 0x" + HexText(image_offset) +
                             " makes the image larger than the " +
                             std::to_string(max_size >> 20) + " MiB limit");
  if (image.bytes.size() < image_offset + extent) image.bytes.resize(image_offset + extent);
  std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(position), file_size,
              image.bytes.begin() + static_cast<std::ptrdiff_t>(image_offset));
  image.segments.push_back({image_offset, file_size, mem_size, exec, write});
  if (exec) {
    image.text_start = image_offset;
    image.text_end = image_offset + file_size;
  }
}

namespace {

// Loads the image; the errors do not name the input yet.
Image LoadFromBytes(const std::vector<uint8_t>& file, const std::string& path, uint64_t max_size) {
  if (file.size() < kMinFileSize) throw std::runtime_error("file too small");
  Image image;
  if (HasMagic(file, 0, "\x7f" "ELF")) {
    image.kind = "elf";
    LoadElf(image, file, max_size);
  } else if (HasMagic(file, 16, "NRO0")) {
    image.kind = "nro";
    LoadNro(image, file, max_size);
  } else if (HasMagic(file, 0, "NSO0")) {
    image.kind = "nso";
    LoadNso(image, file, max_size);
  } else {
    throw std::runtime_error("not an ELF, NRO or NSO");
  }
  if (image.kind != "elf") image.build_id.assign(file.begin() + 0x40, file.begin() + 0x60);
  if (image.text_end == 0) throw std::runtime_error("no executable segment");
  image.name = std::filesystem::path(path).stem().string();
  ReadModuleMetadata(image);
  if (image.symbols.empty()) NameFromDynamicSymbols(image);
  return image;
}

}  // namespace

Image LoadImageBytes(const std::vector<uint8_t>& file, const std::string& path,
                     uint64_t max_size) {
  try {
    return LoadFromBytes(file, path, max_size);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

Image LoadImage(const std::string& path) { return LoadImageBytes(ReadFile(path), path); }

}  // namespace kestrune
