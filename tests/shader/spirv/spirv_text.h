// Reading spirv-dis text (numeric ids) in tests: lines, tokens, result ids.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace ShaderTest {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        const size_t start = line.find_first_not_of(' ');
        lines.push_back(start == std::string::npos ? std::string{} : line.substr(start));
    }
    return lines;
}

inline std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream stream(line);
    for (std::string token; stream >> token;) {
        tokens.push_back(token);
    }
    return tokens;
}

inline bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Lines whose tokens start with the given ones ("*" matches any token).
inline std::vector<std::vector<std::string>> Instructions(const std::string& text,
                                                          const std::vector<std::string>& prefix) {
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> tokens = Tokens(line);
        if (tokens.size() < prefix.size()) {
            continue;
        }
        bool match = true;
        for (size_t i = 0; i < prefix.size() && match; ++i) {
            match = prefix[i] == "*" || prefix[i] == tokens[i];
        }
        if (match) {
            found.push_back(tokens);
        }
    }
    return found;
}

// The result ids of the instructions with the given opcode and operands:
// "%r = Op a b ..." matches {"Op", "a", "b"}.
inline std::vector<std::string> Results(const std::string& text, std::vector<std::string> op_and_operands) {
    op_and_operands.insert(op_and_operands.begin(), {"*", "="});
    std::vector<std::string> ids;
    for (const auto& tokens : Instructions(text, op_and_operands)) {
        if (tokens.size() == op_and_operands.size()) {
            ids.push_back(tokens[0]);
        }
    }
    return ids;
}

// Ids named name, in declaration order.
inline std::vector<std::string> IdsNamed(const std::string& text, const std::string& name) {
    std::vector<std::string> ids;
    for (const auto& tokens : Instructions(text, {"OpName", "*", "\"" + name + "\""})) {
        ids.push_back(tokens[1]);
    }
    return ids;
}

inline int BindingOf(const std::string& text, const std::string& id) {
    const auto found = Instructions(text, {"OpDecorate", id, "Binding"});
    return found.empty() ? -1 : std::stoi(found.front().at(3));
}

inline int BindingNamed(const std::string& text, const std::string& name) {
    const std::vector<std::string> ids = IdsNamed(text, name);
    return ids.empty() ? -1 : BindingOf(text, ids.front());
}

// The id of the u32 constant of that value, or "" when there is none.
inline std::string U32Constant(const std::string& text, unsigned value) {
    const std::vector<std::string> types = Results(text, {"OpTypeInt", "32", "0"});
    if (types.empty()) {
        return {};
    }
    const std::vector<std::string> ids = Results(text, {"OpConstant", types.front(), std::to_string(value)});
    return ids.empty() ? std::string{} : ids.front();
}

}  // namespace ShaderTest
