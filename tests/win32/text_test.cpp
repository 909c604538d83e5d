// The texts that cross from the core to the W entry points and the dialogs.
#include "api.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf16, CoreTextsSurviveTheRoundTrip) {
    const struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"Tessivane", L"Tessivane"},
        {"算法用时 57.0322 ms", L"算法用时 57.0322 ms"},
        {"C:\\照片\\\xF0\x9F\x98\x80.png", L"C:\\照片\\\U0001F600.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win32::Utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(win32::Utf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf16, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(win32::Utf16("a\xFF" "b"), L"a\uFFFDb");
}

TEST(DialogFilter, EveryBarBecomesANulAndTheListEndsInTwo) {
    const struct {
        std::wstring filter;
        std::wstring list;
    } cases[] = {
        {L"Png Images|*.Png", L"Png Images\0*.Png\0\0"s},
        {L"All|*.bmp;*.jpg|BMP Images|*.bmp", L"All\0*.bmp;*.jpg\0BMP Images\0*.bmp\0\0"s},
    };
    for (const auto& c : cases) {
        const std::wstring list = API::DialogFilter(c.filter);
        // The string's own terminator is the second NUL of the list.
        EXPECT_EQ(std::wstring(list.c_str(), list.size() + 1), c.list);
    }
}

}  // namespace
