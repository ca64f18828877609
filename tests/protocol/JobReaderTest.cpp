#include "protocol/JobReader.h"

#include <gtest/gtest.h>

namespace {

using protocol::JobError;
using protocol::ParseJob;

struct JobCase {
    const char* name;
    std::string bytes;
    JobError error;
    std::size_t photos;
};

class JobReaderTest : public testing::TestWithParam<JobCase> { };

TEST_P(JobReaderTest, GivesErrorOrPaths)
{
    const auto& row = GetParam();
    const auto job = ParseJob(row.bytes);
    EXPECT_EQ(job.error, row.error);
    EXPECT_EQ(job.paths.size(), row.photos);
}

// Each row: what the application (or something else) left in stitch.txt.
INSTANTIATE_TEST_SUITE_P(
    Rows, JobReaderTest,
    testing::Values(
        // What WriteJobFile writes for two and three photos.
        JobCase{"Two", "2\r\n1200\r\n/p/a.jpg\r\n/p/b.jpg\r\n", JobError::None, 2},
        JobCase{"Three", "3\r\n800\r\n/p/a.jpg\r\n/p/b b.jpg\r\n/p/c.jpg\r\n", JobError::None, 3},
        // An empty job: the count line alone.
        JobCase{"Empty", "0\r\n", JobError::TooFewPhotos, 0},
        JobCase{"One", "1\r\n1200\r\n/p/a.jpg\r\n", JobError::TooFewPhotos, 0},
        // The count says three, two paths follow (or one more).
        JobCase{"CountAbove", "3\r\n1200\r\n/p/a.jpg\r\n/p/b.jpg\r\n", JobError::Damaged, 0},
        JobCase{"CountBelow", "2\r\n1200\r\n/p/a.jpg\r\n/p/b.jpg\r\n/p/c.jpg\r\n", JobError::Damaged, 0},
        // Line ends that are not CR LF.
        JobCase{"LfOnly", "2\n1200\n/p/a.jpg\n/p/b.jpg\n", JobError::Damaged, 0},
        JobCase{"CrOnly", "2\r1200\r/p/a.jpg\r/p/b.jpg\r", JobError::Damaged, 0},
        JobCase{"LastLineUnended", "2\r\n1200\r\n/p/a.jpg\r\n/p/b.jpg", JobError::Damaged, 0},
        JobCase{"MixedEnds", "2\r\n1200\r\n/p/a.jpg\n/p/b.jpg\r\n", JobError::Damaged, 0},
        // Numbers the application never prints.
        JobCase{"CountWord", "two\r\n1200\r\n/p/a.jpg\r\n/p/b.jpg\r\n", JobError::Damaged, 0},
        JobCase{"CountPlus", "+2\r\n1200\r\n/p/a.jpg\r\n/p/b.jpg\r\n", JobError::Damaged, 0},
        JobCase{"CountNegative", "-2\r\n1200\r\n", JobError::Damaged, 0},
        JobCase{"CountHuge", "99999999999\r\n1200\r\n", JobError::Damaged, 0},
        JobCase{"WidthZero", "2\r\n0\r\n/p/a.jpg\r\n/p/b.jpg\r\n", JobError::Damaged, 0},
        JobCase{"WidthSpace", "2\r\n 1200\r\n/p/a.jpg\r\n/p/b.jpg\r\n", JobError::Damaged, 0},
        // A path line that is empty or holds a zero byte cannot name a file.
        JobCase{"EmptyPath", "2\r\n1200\r\n\r\n/p/b.jpg\r\n", JobError::Damaged, 0},
        JobCase{"ZeroByte", std::string("2\r\n1200\r\n/p/a\0.jpg\r\n/p/b.jpg\r\n", 28), JobError::Damaged, 0},
        // Nothing at all: the file was missing or cut to nothing.
        JobCase{"NoBytes", "", JobError::Damaged, 0},
        JobCase{"TooLong", "2\r\n1200\r\n/" + std::string(protocol::kMaxJobFileBytes, 'a') + "\r\n/b\r\n",
                JobError::Damaged, 0}),
    [](const testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

TEST(JobReader, KeepsThePathBytesAndWidth)
{
    // Latin-1 bytes of a non-UTF-8 locale pass through untouched.
    const auto job = ParseJob("2\r\n4000\r\n/fotos/\xe9t\xe9.jpg\r\n/fotos/b.jpg\r\n");
    ASSERT_EQ(job.error, JobError::None);
    EXPECT_EQ(job.width, 4000);
    EXPECT_EQ(job.paths, (std::vector<std::string>{"/fotos/\xe9t\xe9.jpg", "/fotos/b.jpg"}));
}

}  // namespace
