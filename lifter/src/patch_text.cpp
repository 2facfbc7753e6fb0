// Patch-text (".pchtxt") parser: a build id line, directives that switch
// groups of writes on and off, and writes given as a hexadecimal offset
// followed by hexadecimal bytes or a quoted string.
#include <algorithm>
#include <optional>
#include <string_view>

#include "patch.h"

namespace kestrune {
namespace {

using patch::Error;

// Lines are views into the file's text: a line as long as the file costs
// no copy of itself.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Input quoted in a message: a line of megabytes is cut after its first
// 200 characters.
std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 200;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown)) + "\xe2\x80\xa6 (" + std::to_string(text.size()) + " characters)";
}

// The line without its "//" comment; a "//" inside a quoted string (where
// a backslash escapes the next character) is kept.
std::string_view StripComment(std::string_view line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string && c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string && c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      return line.substr(0, i);
    }
  }
  return line;
}

// Hexadecimal with an optional "0x"; the whole token, at most 64 bits.
bool ParseOffset(std::string_view token, uint64_t& value) {
  size_t i = (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) ? 2 : 0;
  if (i == token.size()) return false;
  value = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    int digit = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0 || value >> 60 != 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

char Unescape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    default: return c;
  }
}

// The characters between the quotes; a backslash escapes the character
// after it, except a backslash right before the closing quote.
std::vector<uint8_t> StringBytes(std::string_view value) {
  std::string_view inner = value.substr(1, value.size() - 2);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '\\' && i + 1 < inner.size()) c = Unescape(inner[++i]);
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return bytes;
}

class PchtxtParser {
 public:
  PchtxtParser(const std::string& path, const std::vector<Image>* images) : path_(path) {
    file_.path = path;
    if (images && !images->empty()) budget_.emplace(path_, LargestImage(*images));
  }

  // Lines end at LF; a last line without one counts, an empty one after
  // the last LF does not.
  PatchFile Parse(std::string_view text) {
    for (size_t at = 0; !stopped_ && at < text.size();) {
      size_t end = std::min(text.find('\n', at), text.size());
      ++line_number_;
      Line(Trim(StripComment(text.substr(at, end - at))));
      at = end + 1;
    }
    if (file_.build_id.empty()) throw Error(path_, 0, "no @nsobid-<build id> line");
    return std::move(file_);
  }

 private:
  enum class Mode { kNone, kEnabled, kDisabled };

  [[noreturn]] void Fail(const std::string& message) const {
    throw Error(path_, line_number_, message);
  }

  void Line(std::string_view line) {
    if (line.empty() || line[0] == '#') return;
    if (line[0] == '@') return Directive(line);
    if (mode_ == Mode::kEnabled) Write(line);
  }

  void Directive(std::string_view line) {
    // Every directive is told apart by its first 16 characters; a longer
    // line matches none of the whole-line ones.
    std::string lower = patch::Lower(std::string(line.substr(0, 16)));
    if (StartsWith(lower, "@nsobid-")) {
      std::vector<uint8_t> id;
      if (!patch::HexBytes(std::string(Trim(line.substr(8))), id, true) || id.empty() ||
          id.size() > patch::kMaxBuildIdBytes)
        Fail("bad build id: " + Quoted(line));
      file_.build_id = std::move(id);
    } else if (StartsWith(lower, "@flag")) {
      Flag(Trim(line.substr(5)));
    } else if (lower == "@enabled") {
      mode_ = Mode::kEnabled;
    } else if (lower == "@disabled") {
      mode_ = Mode::kDisabled;
    } else if (lower == "@stop") {
      stopped_ = true;
    } else if (lower == "@little-endian" || lower == "@big-endian") {
      Fail(std::string(line) + ": not supported (values are written as bytes in file order)");
    }
  }

  void Flag(std::string_view rest) {
    if (!StartsWith(patch::Lower(std::string(rest.substr(0, 12))), "offset_shift")) return;
    try {
      shift_ = std::stoull(std::string(Trim(rest.substr(12))), nullptr, 0);
    } catch (const std::exception&) {
      throw std::runtime_error("stoull");
    }
  }

  void Write(std::string_view line) {
    size_t separator = line.find_first_of(" \t");
    if (separator == std::string_view::npos) Fail("expected `<offset> <value>`: " + Quoted(line));
    std::string_view token = line.substr(0, separator);
    uint64_t offset = 0;
    if (!ParseOffset(token, offset)) Fail("bad offset: " + Quoted(token));
    std::string_view value = Trim(line.substr(separator));
    PatchWrite write{shift_ + offset, Value(value)};
    if (write.bytes.empty()) Fail("empty value");
    if (budget_) budget_->Take(write.bytes.size());
    file_.writes.push_back(std::move(write));
  }

  std::vector<uint8_t> Value(std::string_view value) {
    if (value.size() > 1 && value.front() == '"' && value.back() == '"') return StringBytes(value);
    std::string digits;
    for (char c : value)
      if (c != ' ' && c != '\t') digits += c;
    std::vector<uint8_t> bytes;
    if (!patch::HexBytes(digits, bytes, false)) Fail("bad value (hex bytes or \"string\"): " + Quoted(value));
    return bytes;
  }

  const std::string& path_;
  PatchFile file_;
  uint64_t line_number_ = 0;
  Mode mode_ = Mode::kNone;
  uint64_t shift_ = 0;
  bool stopped_ = false;
  std::optional<WriteBudget> budget_;
};

}  // namespace

PatchFile ParsePchtxtText(const std::string& path, std::string_view text, const std::vector<Image>* images) {
  return PchtxtParser(path, images).Parse(text);
}

PatchFile ParsePchtxt(const std::string& path, const std::vector<Image>* images) {
  std::vector<uint8_t> bytes = patch::ReadFileBytes(path);
  return ParsePchtxtText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         images);
}

}  // namespace kestrune
