// In-memory form of one guest executable: its bytes laid out at image
// offsets, its segments, its code range and the module metadata that the
// later stages read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

struct Segment {
  uint64_t offset = 0;    // image offset
  uint64_t size = 0;      // bytes taken from the file
  uint64_t mem_size = 0;  // size in memory, zero fill included
  bool exec = false;
  bool write = false;
};

struct DynSymbol {
  std::string name;
  uint64_t value = 0;
  bool defined = false;   // section index not 0
  bool function = false;  // st_info type 2
  uint8_t binding = 0;    // 0 local, 1 global, 2 weak
  uint8_t visibility = 0; // st_other & 3
  bool absolute = false;  // section index 0xfff1
  uint64_t size = 0;      // st_size
};

struct Relocation {
  uint64_t offset = 0;  // image offset of the place
  uint64_t info = 0;    // type in the low 32 bits, symbol index in the high 32
  int64_t addend = 0;
};

// AArch64 relocation types the stages look at.
inline constexpr uint32_t kRelocAbs64 = 257;
inline constexpr uint32_t kRelocGlobDat = 1025;
inline constexpr uint32_t kRelocJumpSlot = 1026;
inline constexpr uint32_t kRelocRelative = 1027;

// Size of the MOD0 header: the magic and six 32-bit fields.
inline constexpr uint64_t kMod0Size = 0x1c;

// Largest image the loader builds. No module of the game comes near it; the
// cap keeps a corrupt header from asking for an unbounded allocation.
inline constexpr uint64_t kMaxImageSize = uint64_t{1} << 30;

// Largest module file the loader reads, refused before it is read: room for
// an image at the limit and, beside it, an ELF's symbol and string tables or
// an NSO's compressed segments.
inline constexpr uint64_t kMaxModuleFileSize = kMaxImageSize * 2;

// The bytes of symbol names one table may copy: 16 MiB and four times its
// string table. Legal tables name each string once or a few times; one whose
// entries all name one long string would otherwise ask for that string's
// length once per entry.
class NameBudget {
 public:
  explicit NameBudget(uint64_t string_table_bytes);
  // Throws when the names taken so far and `bytes` pass the budget.
  void Take(uint64_t bytes);

 private:
  uint64_t limit_, left_;
};

struct Image {
  std::string name;
  std::string kind;  // "elf", "nro", "nso" or "linked"
  std::vector<uint8_t> bytes;
  std::vector<Segment> segments;
  uint64_t text_start = 0, text_end = 0;
  // The executable sections [start, end) of an ELF that has section
  // headers, sorted and disjoint; empty otherwise. Where there are some,
  // the code is these sections alone: the rest of the executable segment
  // (the ELF header, read-only data after the code) is data.
  std::vector<std::pair<uint64_t, uint64_t>> code_sections;
  uint64_t entry = 0;
  std::vector<uint8_t> build_id;
  uint64_t mod0 = 0, dynamic = 0, eh_frame_hdr_start = 0, eh_frame_hdr_end = 0;
  std::vector<Relocation> relocations;
  std::vector<DynSymbol> dynamic_symbols;
  std::vector<uint64_t> fde_starts;
  std::vector<std::pair<uint64_t, uint64_t>> fde_ranges;
  uint64_t init = 0, fini = 0, init_array = 0, init_array_size = 0,
           fini_array = 0, fini_array_size = 0;
  std::map<uint64_t, uint64_t> bound_slots;
  std::map<uint64_t, std::string> symbols;
  // Byte sizes of the functions named in `symbols`, where the symbol gives one.
  std::map<uint64_t, uint64_t> symbol_sizes;

  // Little-endian reads; throw "read past end of image" beyond the bytes.
  uint32_t Word(uint64_t offset) const;
  uint64_t Dword(uint64_t offset) const;
  bool InText(uint64_t offset) const;
  // InText, and inside an executable section where the image has them.
  bool InCode(uint64_t offset) const;
  // The end of the code that holds `offset`: its executable section's end,
  // or its segment's where the segment holds no executable section; 0
  // outside code.
  uint64_t CodeEnd(uint64_t offset) const;
  // The code as ranges [start, end) in ascending order: the executable
  // sections, or the code range.
  std::vector<std::pair<uint64_t, uint64_t>> CodeRanges() const;
  // True for the module header's data words: the word after the first
  // instruction, which holds the MOD0 header's offset, and the 28-byte MOD0
  // header. False for every offset of an image without a MOD0 header.
  bool InModuleHeader(uint64_t offset) const;
  uint64_t TextEnd(uint64_t offset) const;
  bool Holds(uint64_t offset, uint64_t count) const {
    return offset <= bytes.size() && count <= bytes.size() - offset;
  }
};

// Loads an ELF64 AArch64, NRO or NSO file. Throws std::runtime_error.
Image LoadImage(const std::string& path);
// The same from bytes already read; `path` names the input in messages and
// gives the image its name. `max_size` caps the laid-out image.
Image LoadImageBytes(const std::vector<uint8_t>& file, const std::string& path,
                     uint64_t max_size = kMaxImageSize);

// Copies one segment into the image, growing it with zeros as needed.
void Place(Image& image, const std::vector<uint8_t>& source, uint64_t position,
           uint64_t image_offset, uint64_t file_size, uint64_t mem_size,
           bool exec, bool write, uint64_t max_size = kMaxImageSize);

// Module metadata (MOD0, dynamic section, symbols, relocations, unwind).
void ReadModuleMetadata(Image& image);
uint64_t ReadEncoded(const Image& image, uint64_t& position, uint8_t encoding,
                     uint64_t data_base);
std::string CString(const Image& image, uint64_t offset);
// The same, ending at `end` (the string table's end) if no NUL comes first.
std::string CString(const Image& image, uint64_t offset, uint64_t end);

// LZ4 block decoding into exactly `expected_size` bytes.
std::vector<uint8_t> Lz4DecodeBlock(const uint8_t* input, size_t input_size,
                                    size_t expected_size);

}  // namespace kestrune
