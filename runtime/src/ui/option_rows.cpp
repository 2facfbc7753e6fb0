// What the settings page's choice and size rows show and store.
#include <cctype>

#include "ui/screen_logic.h"

namespace rt::ui {

// Converts between the stored text of an option and what its row shows. ChoiceOf cuts values and
// labels into two lists paired by position, which Preview and Offered walk together up to the
// shorter one. NormalSize checks a typed size and rewrites it in one plain form, with ReadNumber
// taking each side in turn.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(separator, begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > begin) {
            pieces.push_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return pieces;
}

// Cut at every separator keeping the empty pieces ("A|B|" gives A, B, "").
static std::vector<std::string> CutKeepingEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    // Text after the last separator is not returned, so the caller must end the text with one.
    for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
        pieces.push_back(text.substr(begin, end - begin));
    }
    return pieces;
}

Choice ChoiceOf(const options::Option& option) {
    Choice choice;
    choice.values = Split(option.values, '|');
    // Empty labels must keep their place: "A||C" becomes "A||C|" and gives A, "", C, so C still
    // belongs to the third value.
    choice.labels = option.labels.empty() ? choice.values : CutKeepingEmpty(option.labels + "|", '|');
    return choice;
}

std::string Preview(const Choice& choice, const std::string& current) {
    // A value that is unknown or has an empty label is shown as it is stored.
    std::string preview = current;
    for (size_t i = 0; i < choice.values.size() && i < choice.labels.size(); ++i) {
        if (choice.values[i] == current && !choice.labels[i].empty()) {
            preview = choice.labels[i];
        }
    }
    return preview;
}

std::vector<std::pair<std::string, std::string>> Offered(const Choice& choice) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < choice.values.size() && i < choice.labels.size(); ++i) {
        // An empty label keeps a value out of the list on offer, though it remains valid as the
        // current one.
        if (!choice.labels[i].empty()) {
            entries.emplace_back(choice.values[i], choice.labels[i]);
        }
    }
    return entries;
}

// One decimal number as "%d" reads it (blanks, a sign, digits), saturated
// above the largest side so that no length of digits overflows.
static bool ReadNumber(const std::string& text, size_t& at, long& value) {
    // The cast matters: isspace and isdigit are undefined for negative char values.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const size_t digits = at;
    value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        // Once past the limit the value stays at kMaxSide + 1, which NormalSize then refuses.
        value = std::min<long>(value * 10 + (text[at] - '0'), kMaxSide + 1);
    }
    if (negative) {
        value = -value;
    }
    // A sign or blanks without a digit are not a number.
    return at > digits;
}

std::optional<std::string> NormalSize(const std::string& text) {
    size_t at = 0;
    long width = 0, height = 0;
    // The "x" must follow the digits directly, so "1920 x1080" is refused, while blanks after it
    // are skipped by the second ReadNumber.
    if (!ReadNumber(text, at, width) || at >= text.size() || text[at] != 'x') {
        return std::nullopt;
    }
    ++at;
    if (!ReadNumber(text, at, height) || at != text.size()) {
        return std::nullopt;
    }
    if (width < kMinWidth || width > kMaxSide || height < kMinHeight || height > kMaxSide) {
        return std::nullopt;
    }
    // Written from the numbers, not the input: " +0800x0600", if within the limits, is stored as
    // "800x600".
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string SizeError(const std::string& text) {
    return "\"" + text + "\" is not a size like 1920x1080: not saved";
}

} // namespace rt::ui
