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
        BadFile{"OkCrLf", "ok\r\n"}, BadFile{"Huge", "failed\n" + std::string(20000, 'a') + "\n"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

}  // namespace
