#include "file_names.h"

#include "batch/escaped_text.h"

namespace cli {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

}  // namespace

QString NameFromBytes(const std::string& bytes) {
    QString name;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = batch::Utf8Length(bytes, at);
        if (length == 0) {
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

QString Shown(const std::string& bytes) { return QString::fromStdString(batch::Escaped(bytes)); }

QString Shown(const QString& name) { return Shown(BytesOfName(name)); }

}  // namespace cli
