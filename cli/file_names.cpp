/*
 * Carries file names between raw bytes and QString without loss, and takes paths apart as plain
 * text. NameFromBytes steps through the bytes with Utf8Length, decoding each valid sequence and
 * escaping a byte wherever it answers 0; BytesOfName undoes this. IdentityOf combines FolderOf and
 * BaseNameOf with a look at the file system.
 */
#include "file_names.h"

#include <filesystem>
#include <system_error>

namespace cli {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

}  // namespace

std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could start only overlong forms, so
    // length stays 0 for them.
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

QString NameFromBytes(const std::string& bytes) {
    QString name;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8Length(bytes, at);
        if (length == 0) {
            // Only one byte is escaped before decoding resumes: "a", 0xFF, "b" becomes "a",
            // U+DCFF, "b".
            name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            name += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length));
            at += length;
        }
    }
    return name;
}

std::string BytesOfName(const QString& name) {
    std::string bytes;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        bytes += name.mid(runStart, end - runStart).toStdString();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // A low surrogate after a high one is half of a real character: U+1F4FF is D83D DCFF and
        // must not yield the byte 0xFF.
        const bool escapedByte = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF &&
                                 !(i > 0 && name[i - 1].isHighSurrogate());
        if (!escapedByte) continue;
        flush(i);
        bytes += static_cast<char>(unit - kEscapeBase);
        runStart = i + 1;
    }
    flush(name.size());
    return bytes;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder is cut off first, so "a.b/c" has no extension. Neither has ".jpg", whose only dot
// comes first.
std::string ExtensionOf(const std::string& name) {
    const std::string base = BaseNameOf(name);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

// The last name is not resolved: a symbolic link and its target keep separate identities.
std::string IdentityOf(const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(
        std::filesystem::absolute(FolderOf(path), error), error);
    return (folder / BaseNameOf(path)).string();
}

}  // namespace cli
