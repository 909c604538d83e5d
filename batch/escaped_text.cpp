#include "batch/escaped_text.h"

#include <cstdio>

namespace batch {

namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The code point of a valid UTF-8 sequence of two bytes or fewer; larger
// ones are never controls.
char32_t ShortCodePoint(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (length == 1) return byte(at);
    if (length == 2) return char32_t(byte(at) & 0x1F) << 6 | (byte(at + 1) & 0x3F);
    return 0x10000;
}

void AppendCodeEscape(std::string& escaped, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    escaped += escape;
}

}  // namespace

std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) length = 2;
    else if (lead >= 0xE0 && lead < 0xF0) length = 3;
    else if (lead >= 0xF0 && lead < 0xF5) length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    const unsigned char second = byte(at + 1);
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            AppendCodeEscape(escaped, 0xDC00u + static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        const char32_t c = ShortCodePoint(text, at, length);
        if (c == '"' || c == '\\') {
            (escaped += '\\') += static_cast<char>(c);
        } else if (IsControl(c)) {
            AppendCodeEscape(escaped, c);
        } else {
            escaped.append(text, at, length);
        }
        at += length;
    }
    return escaped;
}

}  // namespace batch
