// One escaping for report fields and for lines meant for a person: nothing
// that steers a terminal is left, and the bytes of a name can be recovered.
#include "batch/escaped_text.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

class EscapedText : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedText, LeavesNoControlCharacterAndKeepsTheBytes) {
    EXPECT_EQ(batch::Escaped(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapedText,
    testing::Values(
        EscapeCase{"plain", "shoot/day 1/a.jpg", "shoot/day 1/a.jpg"},
        EscapeCase{"UTF8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.png", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7.png"},
        EscapeCase{"QuoteAndBackslash", "a \"b\"\\c", "a \\\"b\\\"\\\\c"},
        EscapeCase{"EraseLineAndReturn", "bad\x1b[2K\r.jpg", "bad\\u001b[2K\\u000d.jpg"},
        EscapeCase{"LineBreakAndTab", "two\nlines\t.jpg", "two\\u000alines\\u0009.jpg"},
        EscapeCase{"NulByte", std::string("a.jpg\0.png", 10), "a.jpg\\u0000.png"},
        EscapeCase{"Delete", "a\x7f.jpg", "a\\u007f.jpg"},
        // U+009B, the one-character control sequence introducer.
        EscapeCase{"C1Control", "a\xc2\x9b" "2J.jpg", "a\\u009b2J.jpg"},
        EscapeCase{"NoBreakSpaceIsPrintable", "a\xc2\xa0.jpg", "a\xc2\xa0.jpg"},
        EscapeCase{"NotUtf8", "caf\xe9.jpg", "caf\\udce9.jpg"},
        EscapeCase{"CutSequence", "a\xe2\x82", "a\\udce2\\udc82"},
        EscapeCase{"EncodedSurrogate", "\xed\xa0\x80", "\\udced\\udca0\\udc80"},
        EscapeCase{"Overlong", "\xc0\xaf", "\\udcc0\\udcaf"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
