// The system ends a name at a NUL byte, so a path that holds one names
// another file than it says. Every entry of the batch layer refuses such a
// path, and nothing is read or written for it.
#include "batch/plan.h"
#include "batch/result_names.h"
#include "batch/retouch_file.h"

#include <QImage>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A folder with the pictures a.jpg and keep.jpg, and what it held at first.
class NulByte : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "batch-nul-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder_ = name;
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(qRgb(200, 150, 120));
        for (const char* file : {"a.jpg", "keep.jpg"}) {
            ASSERT_TRUE(picture.save(QString::fromStdString(Path(file)), "JPEG"));
        }
        before_ = Listing();
    }

    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::map<std::string, std::string> Listing() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            files[entry.path().lexically_relative(folder_).string()] =
                entry.is_regular_file() ? Contents(entry.path()) : "(folder)";
        }
        return files;
    }

    void ExpectUntouched() const { EXPECT_EQ(Listing(), before_); }

    fs::path folder_;
    std::map<std::string, std::string> before_;
};

struct PathPair {
    const char* name;
    std::string input;
    std::string output;
};

const PathPair kPairs[] = {
    {"ResultNamesTheInput", "a.jpg", "a.jpg\0.png"s},
    {"ResultNamesAnotherPicture", "a.jpg", "keep.jpg\0.png"s},
    {"ResultNamesAFolderToCreate", "a.jpg", "x.png\0/y.png"s},
    {"InputEndsEarly", "a.jpg\0.png"s, "out.png"},
};

TEST_F(NulByte, RetouchFileRefusesEitherPathUntouched) {
    batch::ResultSettings settings;
    settings.force = true;
    for (const PathPair& pair : kPairs) {
        const batch::RetouchRecord record = batch::RetouchFile(Path(pair.input), Path(pair.output), settings);
        EXPECT_EQ(record.outcome, batch::Outcome::Failed) << pair.name;
        EXPECT_EQ(record.reason, batch::kNulByteReason) << pair.name;
        EXPECT_FALSE(record.inputRead) << pair.name;
        ExpectUntouched();
    }
}

TEST_F(NulByte, ThePlanRefusesSuchAnOutputOrBaseAsAWholeAndSuchAnInputAlone) {
    for (const PathPair& pair : kPairs) {
        batch::Request request;
        request.inputs = {Path(pair.input)};
        request.output = Path(pair.output);
        request.settings.force = true;
        const batch::Plan plan = batch::PlanBatch(request);
        EXPECT_TRUE(plan.groups.empty()) << pair.name;
        const bool outputHoldsNul = batch::HoldsNulByte(pair.output);
        if (outputHoldsNul) {
            EXPECT_NE(plan.usageError.find("\\u0000"), std::string::npos) << plan.usageError;
            EXPECT_NE(plan.usageError.find(batch::kNulByteReason), std::string::npos) << plan.usageError;
        } else {
            EXPECT_EQ(plan.usageError, "");
            ASSERT_EQ(plan.failures.size(), 1u) << pair.name;
            EXPECT_EQ(plan.failures.front().input, request.inputs.front());
            EXPECT_EQ(plan.failures.front().reason, batch::kNulByteReason);
        }
    }
    batch::Request mirrored;
    mirrored.inputs = {Path("a.jpg"), Path("keep.jpg\0"s)};
    mirrored.output = Path("out");
    mirrored.base = folder_.string() + "\0/elsewhere"s;
    EXPECT_NE(batch::PlanBatch(mirrored).usageError.find(batch::kNulByteReason), std::string::npos);

    mirrored.base.clear();
    const batch::Plan plan = batch::PlanBatch(mirrored);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups.front().front().input, Path("a.jpg"));
    EXPECT_EQ(plan.groups.front().front().output, Path("out/a.png"));
    ASSERT_EQ(plan.failures.size(), 1u);
    EXPECT_EQ(plan.failures.front().input, Path("keep.jpg\0"s));
    ExpectUntouched();
}

TEST(ResultNames, RefuseAPathWithANulByte) {
    EXPECT_THROW(batch::IdentityOf("a.jpg\0.png"s), std::invalid_argument);
    EXPECT_THROW(batch::ResultPathOf("out\0/x"s, "a.jpg", imaging::Format::Png), std::invalid_argument);
    EXPECT_THROW(batch::ResultPathOf("out", "a.jpg\0.x"s, imaging::Format::Png), std::invalid_argument);
    EXPECT_EQ(batch::ResultPathOf("out/", "day1/a.jpg", imaging::Format::Webp), "out/day1/a.webp");
    EXPECT_EQ(batch::ResultPathOf("out", "no-extension", imaging::Format::Jpeg), "out/no-extension.jpg");
}

}  // namespace
