// The escape pass of list-valued options and its inverse.
#include "config/escapes.h"

#include "base/messages.h"

namespace tolvan {

namespace {

// The two marks that can end an item: 0x01 from ';', and 0x02, which may already be in the value.
bool isSeparatorMark(char c) { return c == '\x01' || c == '\x02'; }

}  // namespace

// Works in two passes, first resolving escapes into marks, then merging separators. With ';'
// escapable, "a;b#;c" becomes "a", 0x01, "b;c": the control byte keeps a separator apart from a
// literal semicolon.
std::string escapePass(std::string_view value, std::string_view optionName, std::string_view escapable,
                       int messageNumber, std::string_view extra) {
    const std::string name(optionName);
    const std::string whole(value);
    const std::string escSet(escapable);
    const bool atEscapable = escapable.find('@') != std::string_view::npos;
    const bool plusEscapable = escapable.find('+') != std::string_view::npos;
    const bool dollarEscapable = escapable.find('$') != std::string_view::npos;

    std::string out;
    out.reserve(value.size());
    bool escaped = false;
    for (char c : value) {
        if (escaped) {
            escaped = false;
            // Characters in extra are accepted too, though the message lists just the escapable
            // ones.
            if (escapable.find(c) == std::string_view::npos && extra.find(c) == std::string_view::npos)
                fatalMsg(messageNumber, " (option %s%s) Use of '%c' must be one of the following: '%s'", name.c_str(),
                         whole.c_str(), '#', escSet.c_str());
            out += (c == '/') ? '\x03' : c;
            continue;
        }
        switch (c) {
        case '#': escaped = true; break;
        case '@':
            // '@' is an include mark at the start of an item and an ordinary character elsewhere.
            if (atEscapable && (out.empty() || isSeparatorMark(out.back())))
                out += '\x04';
            else
                out += c;
            break;
        case ';':
            // Semicolons before the first item are dropped, so the list does not open with an
            // empty item.
            if (!out.empty()) out += '\x01';
            break;
        case '+': out += plusEscapable ? '\x05' : c; break;
        case '$': out += dollarEscapable ? '\x06' : c; break;
        default: out += c;
        }
    }
    // The value ended right after a '#', with nothing left to escape.
    if (escaped)
        fatalMsg(messageNumber,
                 " (option %s%s) Missing escaped Char which is required after '%c'; if only '%c' was meant "
                 "then you need '%c%c' possible escaped chars: '%s'",
                 name.c_str(), whole.c_str(), '#', '#', '#', '#', escSet.c_str());

    // Separators of repeated options become item separators; runs of
    // separators count as one.
    std::string result;
    result.reserve(out.size());
    for (char c : out) {
        // Converted before the comparison, so that a mixed run of 0x01 and 0x02 also shrinks to
        // one separator.
        if (c == '\x02') c = '\x01';
        if (c == '\x01' && !result.empty() && result.back() == '\x01') continue;
        result += c;
    }
    return result;
}

std::string escapetize(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    bool inQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A ';' counts as quoted when a closing quote still follows: "a;b";c becomes "a#;b";c,
        // while after an unclosed quote it stays a separator.
        if (c == '"') inQuotes = !inQuotes;
        if (c == '#')
            out += "##";
        else if (c == '@')
            out += "#@";
        else if (c == ';' && inQuotes && text.find('"', i + 1) != std::string_view::npos)
            out += "#;";
        else
            out += c;
    }
    return out;
}

}  // namespace tolvan
