// The assembly-text readers of seeding: one statement per line ending in
// ';', an opcode, then operands separated by ", ".
#include "nvn/pipelines/seed_text.h"

#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace rt::nvn {

namespace seed_text {

using Shader::TextureType;

// Built once on first call and handed out by reference; the keys view string literals, so they
// stay valid for the whole run. A name that is absent here makes Sampled leave its handle without
// a type.
const std::unordered_map<std::string_view, TextureType>& Targets() {
    // Multisampled targets take the type of their single-sampled form.
    static const std::unordered_map<std::string_view, TextureType> targets = {
        {"1D", TextureType::Tex1D},     {"ARRAY1D", TextureType::Tex1DArray},
        {"2D", TextureType::Tex2D},     {"ARRAY2D", TextureType::Tex2DArray},
        {"3D", TextureType::Tex3D},     {"CUBE", TextureType::TexCube},
        {"ARRAYCUBE", TextureType::TexCubeArray}, {"BUFFER", TextureType::TexBuffer},
        {"RECT", TextureType::Tex2DRect}, {"2DMS", TextureType::Tex2D},
        {"ARRAY2DMS", TextureType::Tex2DArray},
    };
    return targets;
}

// The lines are views into `text`, which must outlive them. A final piece is pushed even when it
// is empty: "a\n" gives "a" and "", and an empty text gives one empty line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at <= text.size();) {
        // On the last line find answers npos; bringing it down to the size makes `at` size + 1
        // below, which ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string_view SkipBlanks(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

// Splits at a comma followed by a blank, so a comma alone stays inside its operand. An empty
// operand in the middle is kept ("a, , b" gives three), while an empty last one is not.
std::vector<std::string_view> Operands(std::string_view rest) {
    std::vector<std::string_view> operands;
    for (;;) {
        const size_t comma = rest.find(", ");
        if (comma == std::string_view::npos) break;
        operands.push_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 2);
    }
    if (!rest.empty()) operands.push_back(rest);
    return operands;
}

// "-|D5" names D5.x; a register with a component keeps it.
std::string Register(std::string_view name) {
    while (!name.empty() && (name.front() == '-' || name.front() == '|')) name.remove_prefix(1);
    std::string normal(name);
    if (normal.size() >= 2 && normal[0] == 'D' && normal.find('.') == std::string::npos) normal += ".x";
    return normal;
}

// The state carried from line to line. `registers` holds what a register was last loaded with, so
// statements must come in the order of the text.
struct Reading {
    std::unordered_map<std::string, uint32_t> registers; // register -> word key
    SeedTypeMap types;
    std::unordered_set<uint32_t> conflicts;

    // Joins a use of a handle to the word key its register holds at that point. An unknown target
    // or a register without a key records nothing.
    void Sampled(const std::string& handle, std::string_view target) {
        const auto row = Targets().find(target);
        const auto loaded = registers.find(handle);
        if (row == Targets().end() || loaded == registers.end()) return;
        const uint32_t key = loaded->second;
        if (conflicts.contains(key)) return;
        // An existing entry is left as it is by emplace. Key 40 used as 2D and then as CUBE is
        // erased and put in `conflicts`, so a third use cannot bring it back. 2D and 2DMS share
        // one type and do not conflict.
        const auto [known, added] = types.emplace(key, row->second);
        if (added || known->second == row->second) return;
        types.erase(known);
        conflicts.insert(key);
    }

    // Needs at least one operand, the register written; Statement checks that before the call.
    void Written(std::string_view opcode, const std::vector<std::string_view>& operands) {
        const std::string target = Register(operands[0]);
        // The old key goes before the opcode is looked at: a register written by something not
        // handled below must not keep explaining a handle with a value it no longer has.
        registers.erase(target);
        auto key_of = [this](std::string_view operand) -> const uint32_t* {
            const auto found = registers.find(Register(operand));
            return found == registers.end() ? nullptr : &found->second;
        };
        if (opcode == "LDC.U64" && operands.size() == 2 && operands[1].size() >= 6 &&
            operands[1].starts_with("buf14[")) {
            // Copied because strtoul needs a terminated string; it stops at the bracket.
            // "buf14[8]" gives 8 + 32 = key 40.
            const std::string number(operands[1].substr(6));
            registers[target] = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10)) + 32;
        } else if (opcode == "MOV.U64" && operands.size() == 2) {
            if (const uint32_t* key = key_of(operands[1])) registers[target] = *key;
        } else if (opcode == "OR.U64" && operands.size() == 3) {
            // Both halves must be known, or the target stays without a key. Keys 40 and 48 give
            // 56.
            const uint32_t* a = key_of(operands[1]);
            const uint32_t* b = key_of(operands[2]);
            if (a != nullptr && b != nullptr) registers[target] = *a | *b;
        }
    }

    // A statement that contains "handle(" is taken as a use of a texture and is not looked at as a
    // write; the others matter when they write a D register.
    void Statement(std::string_view line) {
        line = SkipBlanks(line);
        // Lines without a semicolon carry no statement here, and what follows the last one is cut
        // off.
        const size_t semicolon = line.rfind(';');
        if (semicolon == std::string_view::npos || semicolon == 0) return;
        const std::string_view statement = line.substr(0, semicolon);
        const size_t space = statement.find(' ');
        if (space == std::string_view::npos) return;
        const std::string_view opcode = statement.substr(0, space);
        const std::vector<std::string_view> operands = Operands(statement.substr(space + 1));
        const size_t handle = statement.find("handle(");
        if (statement.size() >= 7 && handle != std::string_view::npos) {
            // 7 is the length of "handle(". Without a closing bracket the name runs to the end of
            // the statement.
            const size_t from = handle + 7;
            const size_t close = statement.find(')', from);
            const std::string_view name =
                statement.substr(from, close == std::string_view::npos ? std::string_view::npos : close - from);
            // The texture target is the last operand, as in "handle(D0.x), 2D".
            if (!operands.empty()) Sampled(Register(name), operands.back());
            return;
        }
        if (!operands.empty() && !operands[0].empty() && operands[0][0] == 'D') Written(opcode, operands);
    }
};

} // namespace seed_text

// A new Reading per text: register names mean nothing across two stages. Keys with conflicting
// targets have already been taken out of the map.
SeedTypeMap TextureTargets(const std::string& text) {
    seed_text::Reading reading;
    for (const std::string_view line : seed_text::Lines(text)) reading.Statement(line);
    return reading.types;
}

uint64_t IntegerAttributes(const std::string& text) {
    constexpr std::string_view kAttribute = "vertex.attrib[";
    uint64_t bits = 0;
    for (const std::string_view raw : seed_text::Lines(text)) {
        const std::string_view line = seed_text::SkipBlanks(raw);
        // The opcode decides for the whole line: I2F reads integers though its result is a float,
        // and the others show their type in a suffix.
        const std::string_view token = line.substr(0, std::min(line.find_first_of(" \t"), line.size()));
        if (token.size() == 1) continue;
        const bool integer = (token.size() >= 3 && token.starts_with("I2F")) ||
                             token.find(".S") != std::string_view::npos || token.find(".U") != std::string_view::npos;
        if (!integer) continue;
        // One statement may name several attributes, so the search goes on after each match.
        // "vertex.attrib[3]" sets bit 3, value 8.
        for (size_t at = line.find(kAttribute); at != std::string_view::npos; at = line.find(kAttribute, at + 1)) {
            const std::string number(line.substr(at + kAttribute.size()));
            const unsigned long n = std::strtoul(number.c_str(), nullptr, 10);
            // Bounds the shift as well as the result; a number too large for strtoul comes back as
            // its maximum and is passed over too.
            if (n < 32) bits |= uint64_t{1} << n;
        }
    }
    return bits;
}

Shader::TextureType DefaultTextureType(const std::string& text) {
    // The comma before and the semicolon after confine the match to a last operand, the place
    // where a target stands.
    return text.find(", BUFFER;") != std::string::npos ? Shader::TextureType::TexBuffer : Shader::TextureType::Tex2D;
}

} // namespace rt::nvn
