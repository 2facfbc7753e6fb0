// Patch and mod files (IPS, IPS32 and patch text), their application to
// loaded images, and the switchable writes of mods.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace kestrune {

struct PatchWrite {
  uint64_t offset = 0;  // patch offset, before the NSO header adjustment
  std::vector<uint8_t> bytes;
};

struct PatchFile {
  std::string source;  // the --patch or --mod argument it came from
  std::string path;    // the file it was read from
  std::vector<uint8_t> build_id;  // 1 to 32 bytes, a prefix of the module's id
  std::vector<PatchWrite> writes;  // file order
};

// A write of a mod, kept switchable at run time.
struct ModWrite {
  uint64_t mod = 0;     // index of the --mod argument
  uint64_t module = 0;  // index of the image in the input list
  uint64_t offset = 0;  // image offset
  std::vector<uint8_t> bytes;
  bool code = false;    // lies in an executable segment
};

// A write that ApplyPatches baked into an image, kept so that a later link
// can be checked not to have undone it.
struct BakedWrite {
  std::string path;     // the patch file
  uint64_t module = 0;  // index of the image in the input list
  uint64_t offset = 0;  // image offset
  uint64_t size = 0;
};

// Largest patch file read, refused before it is read: a patch writes into
// one image, which is never larger.
inline constexpr uint64_t kMaxPatchFileSize = kMaxImageSize;

// One command-line argument (a file or a folder) as patch files, in path
// order. Throws std::runtime_error.
std::vector<PatchFile> LoadPatches(const std::string& argument);

// The two steps of LoadPatches: the files an argument names, and one file
// read. With `images`, each IPS record is checked against the segments of
// the image its file patches as it is read, before its bytes are made, and
// a file that patches none of them keeps no writes.
std::vector<std::string> ListPatchFiles(const std::string& argument);
PatchFile ReadPatchFile(const std::string& path, const std::vector<Image>* images = nullptr);

// The readers behind LoadPatches, also usable on bytes already in memory.
// `path` names the file in messages; the IPS build id comes from its name.
PatchFile ReadIps(const std::string& path, const std::vector<uint8_t>& data,
                  const std::vector<Image>* images = nullptr);
// With `images`, the writes of a patch-text file are held to the budget of
// WriteBudget for the largest image (its build id may change up to the last
// line, so the image it patches is known only at the end).
PatchFile ParsePchtxt(const std::string& path, const std::vector<Image>* images = nullptr);
PatchFile ParsePchtxtText(const std::string& path, std::string_view text,
                          const std::vector<Image>* images = nullptr);

// What the writes of one patch file may hold: 16 MiB and twice the image
// they go to, each write counting 64 bytes beside its own for what keeping
// it costs. A legal file writes each byte once or a few times; records that
// rewrite the same bytes over and over (a run of 64 KiB costs five bytes of
// the file, a one-byte write eight) cannot fill the memory.
class WriteBudget {
 public:
  WriteBudget(const std::string& path, const Image& image);
  // Throws the refusal naming the file when a write of `size` bytes passes it.
  void Take(uint64_t size);

 private:
  std::string path_, image_name_;
  uint64_t limit_, left_;
};
// The largest of `images`; throws std::logic_error when there is none.
const Image& LargestImage(const std::vector<Image>& images);

// The image a patch file's writes go to, found by build id, and the size of
// its file header (0x100 for an NSO, 0 for an NRO). Nothing when no image
// matches; throws when two do or the one is neither NSO nor NRO.
struct PatchTarget {
  size_t module = 0;
  uint64_t header = 0;
};
std::optional<PatchTarget> FindPatchTarget(const PatchFile& f, const std::vector<Image>& images);
// The segment holding the write of `size` bytes at patch offset `offset`;
// throws the refusal naming the file when none holds it whole.
const Segment& SegmentOfWrite(const PatchFile& f, const Image& image, uint64_t header, uint64_t offset,
                              uint64_t size);

// Bakes the writes of `files` into the matching images and returns the
// report text. With `baked`, every write applied is appended to it.
std::string ApplyPatches(const std::vector<PatchFile>& files, std::vector<Image>& images,
                         std::vector<BakedWrite>* baked = nullptr);

// Matches the writes of mod files to the images without changing them;
// `mod_index[i]` is the --mod argument of files[i]. Returns the report text
// and appends one ModWrite per write.
std::string RecordMods(const std::vector<PatchFile>& files, const std::vector<uint64_t>& mod_index,
                       const std::vector<Image>& images, std::vector<ModWrite>& writes);

// After a link, every baked write must still read the same in the linked
// image (a relocation stored over it would silently undo the patch).
// `images` are the patched inputs, `offsets` their places in `linked`.
// Throws naming the first write that does not hold.
void CheckBakedWritesHold(const std::vector<BakedWrite>& baked, const std::vector<Image>& images,
                          const std::vector<uint64_t>& offsets, const Image& linked);

// Text helpers shared by the readers.
namespace patch {

// The longest build id a patch may name (the module id is 32 bytes).
inline constexpr uint64_t kMaxBuildIdBytes = 32;

bool IsPatchFile(const std::string& path);
std::string Lower(std::string text);
std::string Trim(const std::string& text);
// Pairs of hexadecimal digits to bytes; an odd count fails unless
// `pad_odd`, which appends a '0'. False on any other character.
bool HexBytes(const std::string& text, std::vector<uint8_t>& out, bool pad_odd);
// The whole file, at most kMaxPatchFileSize bytes; throws "cannot read" or
// the limit's refusal naming the file.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// "file:line: message" (":line" left out for line 0).
std::runtime_error Error(const std::string& file, uint64_t line, const std::string& message);

}  // namespace patch
}  // namespace kestrune
