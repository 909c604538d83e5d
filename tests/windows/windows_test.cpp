// The DLL as a Windows host of its own architecture sees it, and its
// results against the Linux build's.
#include "picture.h"
#include "reference_cases.h"
#include "velumo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

using namespace crosscheck;

namespace crosscheck {
// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they print. Without them a failing parameter would be shown as raw bytes.
void PrintTo(const PictureCase& pictureCase, std::ostream* out) { *out << pictureCase.name; }
void PrintTo(const CurveCase& curveCase, std::ostream* out) { *out << curveCase.Key(); }
}  // namespace crosscheck

namespace {

// Velumo.dll loaded by name and its function looked up by name, as a host
// binds it. Loaded once for the whole program.
class Dll {
public:
    // The function-local static runs the constructor on the first call, and later calls get the
    // same object. The class never unloads the module, so the function pointer stays usable while
    // the tests run.
    static const Dll& Get() {
        static const Dll dll;
        return dll;
    }
    HMODULE module() const { return module_; }
    VelumoEntry velumo() const { return velumo_; }
    DWORD error() const { return error_; }

private:
    // Failures are recorded, not thrown, so a test can report them. A null module_ means the load
    // failed; a module_ with a null velumo_ means the lookup failed.
    Dll() : module_(LoadLibraryA("Velumo.dll")) {
        if (module_ == nullptr) {
            error_ = GetLastError();
            return;
        }
        // The cast checks nothing: VelumoEntry has to match the export's parameters and calling
        // convention, or the call would corrupt the stack.
        velumo_ = reinterpret_cast<VelumoEntry>(
            reinterpret_cast<void*>(GetProcAddress(module_, "Velumo")));
        if (velumo_ == nullptr) error_ = GetLastError();
    }
    HMODULE module_;
    VelumoEntry velumo_ = nullptr;
    DWORD error_ = 0;
};

// Reports a failed binding but still returns the null pointer, because the fatal ASSERT macros
// need a function returning void. Callers therefore assert on the result before calling through
// it.
VelumoEntry BoundVelumo() {
    const Dll& dll = Dll::Get();
    EXPECT_NE(dll.velumo(), nullptr) << "binding Velumo.dll!Velumo failed, error " << dll.error();
    return dll.velumo();
}

TEST(DllBinding, LoadsByNameAndExportsTheUndecoratedFunction) {
    const Dll& dll = Dll::Get();
    ASSERT_NE(dll.module(), nullptr) << "LoadLibrary(\"Velumo.dll\") failed, error "
                                     << dll.error();
    EXPECT_NE(dll.velumo(), nullptr) << "GetProcAddress(\"Velumo\") failed";
    // A 32-bit stdcall name is decorated with the bytes of its arguments: two pointers and three
    // int32_t make 5 * 4 = 20.
    EXPECT_EQ(GetProcAddress(dll.module(), "Velumo@20"), nullptr)
        << "the decorated name must not be exported";
}

// Where a host of each Windows ABI puts the record's fields: five 4-byte
// fields, the pointer at the next multiple of its own size, then the last
// 4-byte field, the whole padded to the pointer's alignment.
struct HostLayout {
    std::size_t size;
    std::size_t data;
    std::size_t reserved;
};
#if defined(_WIN64)
constexpr HostLayout kHostLayout{40, 24, 32};
#else
constexpr HostLayout kHostLayout{28, 20, 24};
#endif

TEST(DllBinding, RecordLayoutIsTheHostsOne) {
    EXPECT_EQ(sizeof(Raster), kHostLayout.size);
    const struct {
        const char* field;
        std::size_t actual;
        std::size_t expected;
    } offsets[] = {
        {"width", offsetof(Raster, width), 0},
        {"height", offsetof(Raster, height), 4},
        {"stride", offsetof(Raster, stride), 8},
        {"channels", offsetof(Raster, channels), 12},
        {"depth", offsetof(Raster, depth), 16},
        {"data", offsetof(Raster, data), kHostLayout.data},
        {"reserved", offsetof(Raster, reserved), kHostLayout.reserved},
    };
    for (const auto& offset : offsets) {
        EXPECT_EQ(offset.actual, offset.expected) << offset.field;
    }
}

// The record written one field at a time, without the header's declaration;
// the padding after the last field on x64 stays zero.
using HostRecordBytes = std::array<unsigned char, kHostLayout.size>;

HostRecordBytes HostRecord(Picture& picture) {
    const int32_t fields[] = {picture.width, picture.height, picture.stride, 3, DepthU8};
    uint8_t* data = picture.bytes.data();
    const int32_t reserved = 0;
    HostRecordBytes record{};
    std::memcpy(record.data(), fields, sizeof fields);
    std::memcpy(record.data() + kHostLayout.data, &data, sizeof data);
    std::memcpy(record.data() + kHostLayout.reserved, &reserved, sizeof reserved);
    return record;
}

TEST(DllBinding, HostBuiltRecordsGiveTheSameResultAsDeclaredOnes) {
    const VelumoEntry velumo = BoundVelumo();
    ASSERT_NE(velumo, nullptr);
    Picture source = SyntheticPicture(64, 48);
    Picture viaHost = Picture::Blank(64, 48, 0, 0);
    Picture viaHeader = viaHost;
    // Aligned as a host's record of its own would be.
    alignas(void*) const HostRecordBytes sourceRecord = HostRecord(source);
    alignas(void*) HostRecordBytes destinationRecord = HostRecord(viaHost);
    ASSERT_EQ(velumo(reinterpret_cast<const Raster*>(sourceRecord.data()),
                     reinterpret_cast<Raster*>(destinationRecord.data()), 8, 0, 5),
              StatusOk);
    const Raster sourceRaster = source.Record();
    Raster destinationRaster = viaHeader.Record();
    ASSERT_EQ(velumo(&sourceRaster, &destinationRaster, 8, 0, 5), StatusOk);
    EXPECT_EQ(viaHost.bytes, viaHeader.bytes);
    EXPECT_NE(viaHost.bytes, Picture::Blank(64, 48, 0, 0).bytes) << "nothing was written";
}

// Each of the five arguments reaches its own check across the boundary.
TEST(DllBinding, ArgumentsArriveInOrder) {
    const VelumoEntry velumo = BoundVelumo();
    ASSERT_NE(velumo, nullptr);
    Picture source = SyntheticPicture(8, 8);
    Picture destination = Picture::Blank(8, 8, 0, 0);
    Picture narrower = Picture::Blank(7, 8, 0, 0);
    const Raster sourceRecord = source.Record();
    Raster destinationRecord = destination.Record();
    Raster narrowerRecord = narrower.Record();
    // Each refused row spoils one argument and keeps the rest acceptable, so the status shows
    // which argument was checked. The last row must succeed: with method and whitening level
    // exchanged, 10 would land in the method's place, where 2 is already refused.
    const struct {
        const char* what;
        const Raster* source;
        Raster* destination;
        Settings settings;
        Status expected;
    } calls[] = {
        {"null source", nullptr, &destinationRecord, {8, 0, 5}, StatusNullArgument},
        {"null destination", &sourceRecord, nullptr, {8, 0, 5}, StatusNullArgument},
        {"narrower destination", &sourceRecord, &narrowerRecord, {8, 0, 5}, StatusMismatch},
        {"smoothing level 11", &sourceRecord, &destinationRecord, {11, 0, 5}, StatusOutOfRange},
        {"method 2", &sourceRecord, &destinationRecord, {8, 2, 5}, StatusOutOfRange},
        {"whitening level 0", &sourceRecord, &destinationRecord, {8, 0, 0}, StatusOutOfRange},
        {"highest levels", &sourceRecord, &destinationRecord, {10, 1, 10}, StatusOk},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(velumo(call.source, call.destination, call.settings.smoothLevel,
                         call.settings.whitenMethod, call.settings.whitenLevel),
                  call.expected)
            << call.what;
    }
}

// The reference file written by the Linux build, read once.
const std::map<std::string, std::string>& Reference(std::string& error) {
    // Declared before items because the lambda that fills items writes to it. Being static, it
    // keeps the reason after the single read, and every later call can hand it out again.
    static std::string readError;
    static const std::map<std::string, std::string> items = [] {
        std::map<std::string, std::string> read;
        ReadReference(VELUMO_REFERENCE_FILE, read, readError);
        return read;
    }();
    error = readError;
    return items;
}

// The Linux build's value of an item; an empty one, and a failure, when the
// reference file lacks it.
std::string LinuxValue(const std::string& key) {
    std::string error;
    const auto& reference = Reference(error);
    // Checked before the lookup, so an unreadable file is reported with its own reason and not as
    // a missing key.
    if (!error.empty()) {
        ADD_FAILURE() << error;
        return {};
    }
    const auto item = reference.find(key);
    if (item == reference.end()) {
        ADD_FAILURE() << key << " is missing from the reference file";
        return {};
    }
    return item->second;
}

// A read failure is reported only in the test that makes the first call. Later tests get the
// stored picture without a message, which is why portrait cases check its width themselves.
const Picture& Portrait() {
    static const Picture portrait = [] {
        Picture read;
        std::string error;
        if (!ReadBmp(VELUMO_PORTRAIT_FILE, read, error)) ADD_FAILURE() << error;
        return read;
    }();
    return portrait;
}

class SameAsLinuxPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(SameAsLinuxPicture, RetouchedPixelsAreEqual) {
    const VelumoEntry velumo = BoundVelumo();
    ASSERT_NE(velumo, nullptr);
    const PictureCase& pictureCase = GetParam();
    if (pictureCase.UsesPortrait()) {
        ASSERT_GT(Portrait().width, 0);
    }
    const std::string checksum =
        RetouchedChecksum(velumo, SourcePicture(pictureCase, Portrait()), pictureCase.settings);
    // rfind with position 0 matches only at the start of the string. Without this check, a call
    // refused with the same status by both builds would compare equal and pass.
    EXPECT_EQ(checksum.rfind("status", 0), std::string::npos) << checksum;
    EXPECT_EQ(checksum, LinuxValue(pictureCase.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, SameAsLinuxPicture, testing::ValuesIn(PictureCases()),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             // The name is also the reference key, so a failed test leads straight
                             // to its line in the file. GoogleTest requires these names to be
                             // unique.
                             return info.param.name;
                         });

class SameAsLinuxCurve : public testing::TestWithParam<CurveCase> {};

// The curve is computed inside the test program by Value(), not through the DLL.
TEST_P(SameAsLinuxCurve, EntriesAreEqual) {
    const std::string expected = LinuxValue(GetParam().Key());
    const std::string actual = GetParam().Value();
    // Stops here when the reference value is missing, since LinuxValue then returns an empty
    // string, and keeps substr below within both strings.
    ASSERT_EQ(actual.size(), expected.size());
    // Two hexadecimal digits make one entry, so position 10 is entry 5 and a full curve of 256
    // entries has 512 characters. Comparing by entry shows where the curves part.
    for (std::size_t i = 0; i < actual.size(); i += 2) {
        EXPECT_EQ(actual.substr(i, 2), expected.substr(i, 2)) << "entry " << i / 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SameAsLinuxCurve, testing::ValuesIn(CurveCases()),
                         [](const testing::TestParamInfo<CurveCase>& info) {
                             return info.param.Key();
                         });

}  // namespace
