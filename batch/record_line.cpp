#include "batch/record_line.h"

#include "batch/escaped_text.h"

#include <charconv>

namespace batch {

namespace {

void AppendString(std::string& line, const std::string& text) {
    ((line += '"') += Escaped(text)) += '"';
}

// Fixed decimals with a point, whatever the locale says.
void AppendNumber(std::string& line, double value, int decimals) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
    line.append(digits, end);
}

// [[x, y, w, h], ...]
void AppendBoxes(std::string& line, const std::vector<faces::FaceBox>& boxes) {
    line += '[';
    for (const faces::FaceBox& box : boxes) {
        if (line.back() != '[') line += ',';
        line += '[' + faces::BoxText(box) + ']';
    }
    line += ']';
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Retouched: return "retouched";
        case Outcome::Skipped: return "skipped";
        case Outcome::Failed: break;
    }
    return "failed";
}

std::string ReportLine(const RetouchRecord& record) {
    std::string line = "{\"input\":";
    AppendString(line, record.input);
    line += ",\"result\":";
    AppendString(line, record.result);
    line += ",\"outcome\":\"";
    line += OutcomeName(record.outcome);
    line += "\",\"reason\":";
    AppendString(line, record.reason);
    line += ",\"megapixels\":";
    AppendNumber(line, record.megapixels, 6);
    line += ",\"seconds\":";
    AppendNumber(line, record.seconds, 3);
    if (record.frames) line += ",\"frames\":" + std::to_string(*record.frames);
    if (record.faces) {
        line += ",\"faces\":";
        AppendBoxes(line, *record.faces);
    }
    return line + '}';
}

}  // namespace batch
