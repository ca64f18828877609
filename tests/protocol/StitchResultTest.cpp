/*
 * Checks the small text file that reports how a stitching job ended. FormatResultFile turns a
 * StitchResult and a job identity into lines: "ok" or "failed", a text, the saved paths and a job
 * line. ParseResultFile turns them back into flags, text, paths and identity. Many tests send a
 * result through both and compare, while others pin the exact bytes or feed in handwritten files,
 * older forms as well as malformed ones that must come back as not valid.
 */
#include "protocol/StitchResult.h"

#include <gtest/gtest.h>

namespace {

using protocol::Reason;
using protocol::StitchResult;

// Has the shape that JobIdentity builds: five numbers, with a dot before the fourth and colons
// between the others.
const std::string kJob = "2049:1234:1765900000.123456789:211";

TEST(StitchResult, ReasonsReadBackAsTheirTexts)
{
    // Nothing ties this list to the enum, so a new failure reason is covered only once it gets a
    // row here. The accented file name shows that UTF-8 passes through the text line.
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
        {Reason::FolderReadOnly, {}, {}},
        {Reason::LockInTheWay, {}, {}},
        {Reason::NotAllowedToSave, {}, {}},
    };
    for (const auto& result : results) {
        // The parser gives back the text and not the Reason, so the comparison below goes through
        // ReasonText.
        const auto read = protocol::ParseResultFile(protocol::FormatResultFile(result, kJob));
        EXPECT_TRUE(read.valid);
        EXPECT_FALSE(read.success);
        EXPECT_EQ(read.text, protocol::ReasonText(result));
        EXPECT_EQ(read.job, kJob);
        // What a reader of the two-line file reads.
        EXPECT_TRUE(protocol::FormatResultFile(result, kJob).starts_with("failed\n" + read.text + "\n"));
    }
    // A StitchResult with nothing set counts as a success.
    const auto success = protocol::ParseResultFile(protocol::FormatResultFile({}, kJob));
    EXPECT_TRUE(success.valid && success.success);
}

// Several panoramas, shooting order kept, then the job; line 3 is the first panorama, as readers
// of the three-line file expect.
TEST(StitchResult, EveryPanoramaThenTheJob)
{
    // The fourth member holds the saved paths; their number, three, is what the text line counts.
    const StitchResult saved{Reason::Success, {}, {}, {"/p/a-b.jpg", "/p/c-e.jpg", "/q/f-g (2).jpg"}};
    const std::string bytes = protocol::FormatResultFile(saved, kJob);
    EXPECT_EQ(bytes, "ok\n3 panoramas are ready\n/p/a-b.jpg\n/p/c-e.jpg\n/q/f-g (2).jpg\njob " + kJob + "\n");
    const auto read = protocol::ParseResultFile(bytes);
    ASSERT_TRUE(read.valid && read.success);
    EXPECT_EQ(read.savedPaths, saved.savedPaths);
    EXPECT_EQ(read.text, "3 panoramas are ready");
    EXPECT_EQ(read.job, kJob);
}

// Photos that overlap no other are named on the reason's line, the first ten of many.
TEST(StitchResult, PhotosLeftOutAreNamed)
{
    StitchResult saved{Reason::Success, {}, {}, {"/p/a-b.jpg"}};
    saved.leftOut = {"IMG_0042.jpg", "x.jpg"};
    EXPECT_EQ(protocol::ReasonText(saved), "The panorama is ready. Left out, no overlap: IMG_0042.jpg, x.jpg");
    // Twelve names are two over the ten that get written, hence "and 2 more" at the end.
    saved.leftOut.assign(12, "s.jpg");
    // With a second path the text changes from "The panorama is ready" to the counted form.
    saved.savedPaths.push_back("/p/c-d.jpg");
    EXPECT_EQ(protocol::ReasonText(saved), "2 panoramas are ready. Left out, no overlap: s.jpg, s.jpg, s.jpg, s.jpg, "
                                           "s.jpg, s.jpg, s.jpg, s.jpg, s.jpg, s.jpg and 2 more");
    // The longer text must still pass the parser as the text of a success.
    const auto read = protocol::ParseResultFile(protocol::FormatResultFile(saved, kJob));
    EXPECT_TRUE(read.valid && read.success);
}

// The files of older stitchers: no job line. They read as they did, and name no job.
TEST(StitchResult, OlderFilesStillRead)
{
    const auto threeLines = protocol::ParseResultFile("ok\nThe panorama is ready\n/p/a.jpg\n");
    EXPECT_TRUE(threeLines.valid && threeLines.success);
    EXPECT_EQ(threeLines.savedPaths, std::vector<std::string>{"/p/a.jpg"});
    EXPECT_TRUE(threeLines.job.empty());
    const auto twoLines = protocol::ParseResultFile("failed\nStitching stopped\n");
    EXPECT_TRUE(twoLines.valid && !twoLines.success);
    EXPECT_EQ(twoLines.text, "Stitching stopped");
    // The shortest success has neither a text nor a path.
    EXPECT_TRUE(protocol::ParseResultFile("ok\n").valid);
}

TEST(StitchResult, JobIdentityTellsVersionsApart)
{
    // The fourth number is printed without padding, so 5 becomes ".5".
    EXPECT_EQ(protocol::JobIdentity(2049, 1234, 1765900000, 5, 211), "2049:1234:1765900000.5:211");
    // 4 and 40 give ".4" and ".40", equal as decimal fractions but different as text, so the two
    // identities stay apart.
    EXPECT_NE(protocol::JobIdentity(1, 2, 3, 4, 5), protocol::JobIdentity(1, 2, 3, 40, 5));
    // A job of no known identity gets no job line.
    EXPECT_EQ(protocol::FormatResultFile({Reason::Stopped, {}, {}}, ""), "failed\nStitching stopped\n");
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
        const StitchResult saved{Reason::Success, {}, {}, {path}};
        // An empty identity adds no job line, so the path is the last line of the file.
        const std::string bytes = protocol::FormatResultFile(saved, "");
        EXPECT_EQ(bytes, std::string("ok\nThe panorama is ready\n") + path + "\n");
        const auto read = protocol::ParseResultFile(bytes);
        EXPECT_TRUE(read.valid && read.success) << path;
        EXPECT_EQ(read.savedPaths, std::vector<std::string>{path});
        EXPECT_EQ(read.text, "The panorama is ready");
    }
    // A success without a path is the one line it was.
    EXPECT_EQ(protocol::FormatResultFile({}, ""), "ok\n");
    // Without a path the text line goes too, and the job line follows "ok" directly.
    EXPECT_EQ(protocol::FormatResultFile({}, kJob), "ok\njob " + kJob + "\n");
    EXPECT_TRUE(protocol::ParseResultFile("ok\n").savedPaths.empty());
}

TEST(StitchResult, SavedPathThatCannotBeReadBackIsLeftOut)
{
    // The explicit 8 keeps the bytes after the zero byte: two before it, the zero itself and five
    // after. The last path has 5001 bytes.
    const std::string paths[] = {"relative.jpg", std::string("/a\nb.jpg"), std::string("/a\0b.jpg", 8),
                                 "/" + std::string(5000, 'a')};
    for (const auto& path : paths) {
        const StitchResult saved{Reason::Success, {}, {}, {path}};
        // The text is dropped together with the path, because the parser refuses a success text
        // that no path follows (see OkTextWithoutPath). What remains still reads as a success.
        EXPECT_EQ(protocol::FormatResultFile(saved, ""), "ok\n");
    }
}

TEST(StitchResult, TextsThePersonReads)
{
    // These texts are spelled out because the round trip above compares with ReasonText itself and
    // would not notice a changed wording.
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

// Only the valid flag is checked; what the other fields hold after a refusal is left open.
TEST_P(ResultFileRejects, AsNotOurs)
{
    EXPECT_FALSE(protocol::ParseResultFile(GetParam().bytes).valid);
}

// The row names become test names, so they must be unique and made of letters and digits.
// OkPathNul needs its length because of the zero byte: 3 bytes for "ok" and its end, 22 for the
// text line and 8 for the path line make 33.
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
        BadFile{"OkCrLf", "ok\r\n"}, BadFile{"Huge", "failed\n" + std::string(protocol::kMaxResultFileBytes, 'a') + "\n"},
        // The saved path's line: only after the success text, absolute, one line, ended.
        BadFile{"OkTextWithoutPath", "ok\nThe panorama is ready\n"},
        BadFile{"OkPathWithoutText", "ok\n/a.jpg\n"},
        BadFile{"OkRelativePath", "ok\nThe panorama is ready\na.jpg\n"},
        BadFile{"OkEmptyPath", "ok\nThe panorama is ready\n\n"},
        BadFile{"OkPathUnended", "ok\nThe panorama is ready\n/a.jpg"},
        BadFile{"OkSecondPathRelative", "ok\nThe panorama is ready\n/a.jpg\nb.jpg\n"},
        BadFile{"OkTooManyPaths", "ok\nThe panorama is ready\n" + [] {
            std::string paths;
            // Builds 501 paths, /p/0.jpg to /p/500.jpg. Each has a form that is accepted
            // elsewhere, so it is the size of the list that gets the file refused.
            for (int i = 0; i < 501; ++i)
                paths += "/p/" + std::to_string(i) + ".jpg\n";
            return paths;
        }()},
        // The job line: last, its identity's characters only.
        BadFile{"JobNotLast", "ok\nThe panorama is ready\njob 1:2:3.4:5\n/a.jpg\n"},
        BadFile{"JobEmpty", "failed\nStitching stopped\njob \n"},
        BadFile{"JobNotAnIdentity", "failed\nStitching stopped\njob 1:2;rm -rf\n"},
        BadFile{"JobTwice", "failed\nStitching stopped\njob 1:2:3.4:5\njob 1:2:3.4:5\n"},
        BadFile{"JobUnended", "failed\nStitching stopped\njob 1:2:3.4:5"},
        BadFile{"ReasonLikeAJobLine", "failed\njob done\njob 1:2:3.4:5\n"},
        BadFile{"OkPathCr", "ok\nThe panorama is ready\n/a.jpg\r\n"},
        BadFile{"OkPathNul", std::string("ok\nThe panorama is ready\n/a\0.jpg\n", 33)},
        BadFile{"OkPathOverlong", "ok\nThe panorama is ready\n/" + std::string(8000, 'a') + "\n"},
        BadFile{"FailedWithPath", "failed\nStitching stopped\n/a.jpg\n"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

}  // namespace
