#include "protocol/StitchResult.h"

#include <gtest/gtest.h>

namespace {

using protocol::Reason;
using protocol::StitchResult;

TEST(StitchResult, ReasonsReadBackAsTheirTexts)
{
    const StitchResult results[] = {
        {Reason::TooFewPhotos, {}, {}},
        {Reason::DamagedJob, {}, {}},
        {Reason::PhotoUnreadable, "Kai \xc3\xa9t\xc3\xa9.jpg", {}},
        {Reason::NoOverlap, "a.jpg", "b.jpg"},
        {Reason::DiskFull, {}, {}},
        {Reason::Stopped, {}, {}},
        {Reason::TimedOut, {}, {}},
        {Reason::ToolsMissing, {}, {}},
        {Reason::ToolFailed, "nona", {}},
        {Reason::TooLarge, {}, {}},
        {Reason::Busy, {}, {}},
        {Reason::PhotoDiffers, "grey.jpg", {}},
        {Reason::NoRoomToSave, {}, {}},
        {Reason::NotAllowedToSave, {}, {}},
    };
    for (const auto& result : results) {
        const auto read = protocol::ParseResultFile(protocol::FormatResultFile(result));
        EXPECT_TRUE(read.valid);
        EXPECT_FALSE(read.success);
        EXPECT_EQ(read.text, protocol::ReasonText(result));
    }
    const auto success = protocol::ParseResultFile(protocol::FormatResultFile({}));
    EXPECT_TRUE(success.valid && success.success);
}

TEST(StitchResult, SavedPathReadsBackOnTheThirdLine)
{
    const char* const paths[] = {
        "/home/kai/Photos/IMG_0001-IMG_0004.jpg",
        "/media/card/DCIM/view-1-view-4 (2).jpg",
        // File system bytes, not text: Latin-1, a tab, a leading "-".
        "/home/kai/\xe9t\xe9/-a\tb.jpg",
    };
    for (const char* path : paths) {
        StitchResult saved;
        saved.savedPath = path;
        const std::string bytes = protocol::FormatResultFile(saved);
        EXPECT_EQ(bytes, std::string("ok\nThe panorama is ready\n") + path + "\n");
        const auto read = protocol::ParseResultFile(bytes);
        EXPECT_TRUE(read.valid && read.success) << path;
        EXPECT_EQ(read.savedPath, path);
        EXPECT_TRUE(read.text.empty());
    }
    // Today's readers and writers: a success without a path is the one line it was.
    EXPECT_EQ(protocol::FormatResultFile({}), "ok\n");
    EXPECT_TRUE(protocol::ParseResultFile("ok\n").savedPath.empty());
}

TEST(StitchResult, SavedPathThatCannotBeReadBackIsLeftOut)
{
    const std::string paths[] = {"relative.jpg", std::string("/a\nb.jpg"), std::string("/a\0b.jpg", 8),
                                 "/" + std::string(5000, 'a')};
    for (const auto& path : paths) {
        StitchResult saved;
        saved.savedPath = path;
        EXPECT_EQ(protocol::FormatResultFile(saved), "ok\n");
    }
}

TEST(StitchResult, TextsThePersonReads)
{
    EXPECT_EQ(protocol::ReasonText({Reason::TooFewPhotos, {}, {}}), "Pick at least two photos");
    EXPECT_EQ(protocol::ReasonText({Reason::PhotoUnreadable, "x.jpg", {}}),
              "A photo could not be read: x.jpg");
    EXPECT_EQ(protocol::ReasonText({Reason::NoOverlap, "a.jpg", "b.jpg"}),
              "These photos do not overlap enough: a.jpg and b.jpg");
    EXPECT_EQ(protocol::ReasonText({Reason::DiskFull, {}, {}}), "Stitching stopped: not enough disk space");
}

struct BadFile {
    const char* name;
    std::string bytes;
};

class ResultFileRejects : public testing::TestWithParam<BadFile> { };

TEST_P(ResultFileRejects, AsNotOurs)
{
    EXPECT_FALSE(protocol::ParseResultFile(GetParam().bytes).valid);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResultFileRejects,
    testing::Values(
        // Cut short while being written by something that does not replace whole.
        BadFile{"Empty", ""}, BadFile{"OkUnended", "ok"}, BadFile{"FailedWithoutText", "failed\n\n"},
        BadFile{"FailedUnended", "failed\nNo"},
        // A second line inside the text, or a control character, is not a reason.
        BadFile{"TwoLines", "failed\nOne\nTwo\n"}, BadFile{"Escape", "failed\nA\x1b[2Jb\n"},
        // Bytes that are not UTF-8.
        BadFile{"Latin1", "failed\nA photo: \xe9t\xe9\n"}, BadFile{"Unknown", "maybe\n"},
        BadFile{"OkCrLf", "ok\r\n"}, BadFile{"Huge", "failed\n" + std::string(20000, 'a') + "\n"},
        // The saved path's line: only after the success text, absolute, one line, ended.
        BadFile{"OkTextWithoutPath", "ok\nThe panorama is ready\n"},
        BadFile{"OkOtherText", "ok\nDone\n/a.jpg\n"}, BadFile{"OkPathWithoutText", "ok\n/a.jpg\n"},
        BadFile{"OkRelativePath", "ok\nThe panorama is ready\na.jpg\n"},
        BadFile{"OkEmptyPath", "ok\nThe panorama is ready\n\n"},
        BadFile{"OkPathUnended", "ok\nThe panorama is ready\n/a.jpg"},
        BadFile{"OkTwoPaths", "ok\nThe panorama is ready\n/a.jpg\n/b.jpg\n"},
        BadFile{"OkPathCr", "ok\nThe panorama is ready\n/a.jpg\r\n"},
        BadFile{"OkPathNul", std::string("ok\nThe panorama is ready\n/a\0.jpg\n", 33)},
        BadFile{"OkPathOverlong", "ok\nThe panorama is ready\n/" + std::string(8000, 'a') + "\n"},
        BadFile{"FailedWithPath", "failed\nStitching stopped\n/a.jpg\n"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

}  // namespace
