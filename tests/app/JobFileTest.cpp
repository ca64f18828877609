#include "app/JobFile.h"

#include "tests/platform/FakeFileStore.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"
#include "handheld/TextEncoding.h"
#include "app/TextFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

using testing_support::FakeFileStore;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

// A program folder holding an earlier, longer job file, and a picture folder beside it.
class JobFileTest : public testing::Test {
protected:
    JobFileTest()
    {
        fs::create_directories(m_programDir);
        WriteFile(JobFile(), "9\r\n9999\r\nan earlier job that is longer than any written here\r\n");
    }

    fs::path JobFile() const { return m_programDir / "stitch.txt"; }
    std::wstring AppDir() const { return m_programDir.wstring(); }
    std::string Folder() const { return m_pictureDir.string() + "/"; }
    std::wstring WideFolder() const { return m_pictureDir.wstring() + L"/"; }

    void WriteJpeg(const std::string& name, int width) const
    {
        WriteFile(m_pictureDir / name, samples::EncodeJpeg(samples::Photo(width, 16)));
    }

    // Only the job file may be left in the program folder: no temporary file.
    std::vector<std::string> ProgramFolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_programDir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir m_dir;
    fs::path m_programDir = m_dir / "program";
    fs::path m_pictureDir = m_dir / "Storage Card" / "PPC";
};

struct JobCase {
    const char* name;
    std::vector<std::pair<std::string, int>> pictures; // name and width; width 0 writes text
    std::vector<std::string> job; // names in the picture folder
    bool result;
    const char* expected; // "{}" stands for the picture folder
};

void PrintTo(const JobCase& c, std::ostream* out)
{
    *out << c.name;
}

const JobCase kJobCases[] = {
    { "OneImage", { { "a.jpg", 640 } }, { "a.jpg" }, true, "1\r\n640\r\n{}a.jpg\r\n" },
    // Three pictures, the widths of the later ones are not written.
    { "ThreeImages", { { "p1.jpg", 2048 }, { "p2.jpg", 100 }, { "p3.jpg", 200 } },
        { "p1.jpg", "p2.jpg", "p3.jpg" }, true, "3\r\n2048\r\n{}p1.jpg\r\n{}p2.jpg\r\n{}p3.jpg\r\n" },
    // The job's order, not the names' order.
    { "JobOrderKept", { { "b.jpg", 30 }, { "a.jpg", 20 } }, { "b.jpg", "a.jpg" }, true,
        "2\r\n30\r\n{}b.jpg\r\n{}a.jpg\r\n" },
    { "NoImages", {}, {}, false, "0\r\n" },
    { "FirstDoesNotDecode", { { "p1.jpg", 0 }, { "p2.jpg", 100 } }, { "p1.jpg", "p2.jpg" }, false, "2\r\n" },
    { "FirstMissing", { { "p2.jpg", 100 } }, { "p1.jpg", "p2.jpg" }, false, "2\r\n" },
    // The others are neither opened nor examined.
    { "LaterMissing", { { "p1.jpg", 100 } }, { "p1.jpg", "p2.jpg" }, true,
        "2\r\n100\r\n{}p1.jpg\r\n{}p2.jpg\r\n" },
    // Such a path would read as two lines.
    { "LineBreakInPath", { { "p1.jpg", 100 } }, { "p1.jpg", "p\n2.jpg" }, false, "2\r\n" },
};

class JobFileCases : public JobFileTest, public testing::WithParamInterface<JobCase> { };

TEST_P(JobFileCases, WritesTheWholeFile)
{
    const JobCase& c = GetParam();
    for (const auto& [name, width] : c.pictures) {
        if (width == 0)
            WriteFile(m_pictureDir / name, "not a picture\r\n");
        else
            WriteJpeg(name, width);
    }
    StitchJob job;
    for (const std::string& name : c.job)
        job.push_back(WideFolder() + std::wstring(name.begin(), name.end()));

    EXPECT_EQ(WriteJobFile(job, AppDir()), c.result);

    std::string expected = c.expected;
    for (size_t at = expected.find("{}"); at != std::string::npos; at = expected.find("{}", at))
        expected.replace(at, 2, Folder());
    EXPECT_EQ(ReadFile(JobFile()), expected);
    EXPECT_EQ(ProgramFolderNames(), std::vector<std::string> { "stitch.txt" });
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobFileCases, testing::ValuesIn(kJobCases),
    [](const testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

TEST_F(JobFileTest, SecondShorterJobReplacesTheFirst)
{
    WriteJpeg("p1.jpg", 300);
    WriteJpeg("p2.jpg", 300);
    ASSERT_TRUE(WriteJobFile({ WideFolder() + L"p1.jpg", WideFolder() + L"p2.jpg" }, AppDir()));
    ASSERT_TRUE(WriteJobFile({ WideFolder() + L"p2.jpg" }, AppDir()));
    EXPECT_EQ(ReadFile(JobFile()), "1\r\n300\r\n" + Folder() + "p2.jpg\r\n");
}

// A stitcher still reading the earlier file keeps reading all of it.
TEST_F(JobFileTest, ReaderOfTheEarlierFileSeesItWhole)
{
    WriteJpeg("p1.jpg", 300);
    ASSERT_TRUE(WriteJobFile({ WideFolder() + L"p1.jpg", WideFolder() + L"p1.jpg" }, AppDir()));
    const std::string first = *ReadFile(JobFile());
    std::ifstream reader(JobFile(), std::ios::binary);
    ASSERT_TRUE(reader);

    EXPECT_FALSE(WriteJobFile({}, AppDir()));

    std::ostringstream seen;
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), first);
    EXPECT_EQ(ReadFile(JobFile()), "0\r\n");
}

// In ASCII a character outside the set becomes "?", and the line still ends with CR LF.
TEST_F(JobFileTest, CharacterOutsideTheSetIsReplaced)
{
    const testing_support::ScopedLocale locale("C");
    ASSERT_TRUE(locale.Applied());
    WriteJpeg("p1.jpg", 300);
    ASSERT_TRUE(WriteJobFile({ WideFolder() + L"p1.jpg", WideFolder() + L"caf\u00e9 \u6f22.jpg" }, AppDir()));
    EXPECT_EQ(ReadFile(JobFile()), "2\r\n300\r\n" + Folder() + "p1.jpg\r\n" + Folder() + "caf? ?.jpg\r\n");
}

// In UTF-8 the same path is stored as its UTF-8 bytes, and the picture is found by them.
TEST_F(JobFileTest, Utf8PathsAreWrittenAndOpened)
{
    const testing_support::ScopedLocale locale("C.UTF-8");
    if (!locale.Applied())
        GTEST_SKIP() << "no C.UTF-8 locale";
    WriteJpeg("caf\xc3\xa9.jpg", 300);
    ASSERT_TRUE(WriteJobFile({ WideFolder() + L"caf\u00e9.jpg" }, AppDir()));
    EXPECT_EQ(ReadFile(JobFile()), "1\r\n300\r\n" + Folder() + "caf\xc3\xa9.jpg\r\n");
}

// No job file can be made (a folder that cannot exist, even for root): no stitcher is started.
TEST_F(JobFileTest, FolderThatCannotHoldFilesFails)
{
    WriteJpeg("p1.jpg", 300);
    WriteFile(m_dir / "plain-file", "x");
    EXPECT_FALSE(WriteJobFile({ WideFolder() + L"p1.jpg" }, (m_dir / "plain-file").wstring()));
    EXPECT_FALSE(WriteJobFile({ WideFolder() + L"p1.jpg" }, (m_dir / "missing").wstring()));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "plain-file"));
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
}

// The store cannot replace the file (a full disk, say): false, and the earlier job file stays.
TEST_F(JobFileTest, FileThatCannotBeStoredFails)
{
    WriteJpeg("p1.jpg", 300);
    FakeFileStore store;
    store.m_bRefuseReplacements = true;
    EXPECT_FALSE(WriteJobFile({ WideFolder() + L"p1.jpg" }, AppDir(), store));
    EXPECT_EQ(store.m_replacements, (std::map<std::string, int> { { JobFile().string(), 1 } }));
}

// Whatever stands at the name of a temporary file is neither written through nor in the way: a
// link there must not send the job into another file.
TEST_F(JobFileTest, LinkAtATemporaryNameIsNotFollowed)
{
    WriteJpeg("p1.jpg", 300);
    WriteFile(m_dir / "victim", "untouched");
    fs::create_symlink(m_dir / "victim", m_programDir / "stitch.txt.tmp");
    ASSERT_TRUE(WriteJobFile({ WideFolder() + L"p1.jpg" }, AppDir()));
    EXPECT_EQ(ReadFile(m_dir / "victim"), "untouched");
    EXPECT_EQ(ReadFile(JobFile()), "1\r\n300\r\n" + Folder() + "p1.jpg\r\n");
}

// A name that is not valid text in the locale's set goes into the file byte for byte, and the
// picture is found by those bytes.
TEST_F(JobFileTest, NameThatIsNotValidTextIsWrittenByteForByte)
{
    const testing_support::ScopedLocale locale("C.UTF-8");
    if (!locale.Applied())
        GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string name = "caf\xe9 \xff.jpg";
    WriteJpeg(name, 320);
    ASSERT_TRUE(WriteJobFile({ FromMultiByte(Folder() + name) }, AppDir()));
    EXPECT_EQ(ReadFile(JobFile()), "1\r\n320\r\n" + Folder() + name + "\r\n");
}

TEST(TextFileWriter, ClosedWriterWritesNothing)
{
    FakeFileStore store;
    TextFileWriter writer(store);
    EXPECT_FALSE(writer.WriteLine("text"));
    EXPECT_FALSE(writer.CloseWriter());
    // Only a whole rewrite is offered.
    EXPECT_FALSE(writer.OpenWriter("/a.txt", "a"));
    EXPECT_FALSE(writer.WriteLine("text"));
    EXPECT_FALSE(writer.CloseWriter());
    EXPECT_TRUE(store.m_replacements.empty());
}

TEST(TextFileWriter, WritesBytesAsTheyAreWhenClosedOrDestroyed)
{
    FakeFileStore store;
    {
        TextFileWriter writer(store);
        ASSERT_TRUE(writer.OpenWriter("/a.txt", "w"));
        EXPECT_TRUE(writer.WriteLine(""));
        EXPECT_TRUE(writer.WriteLine("caf\xe9\n"));
        EXPECT_TRUE(writer.CloseWriter());
        ASSERT_TRUE(writer.OpenWriter("/b.txt", "w"));
        EXPECT_TRUE(writer.WriteLine("b"));
    }
    EXPECT_EQ(store.m_files,
        (std::map<std::string, std::string> { { "/a.txt", "\r\ncaf\xe9\n\r\n" }, { "/b.txt", "b\r\n" } }));
}

TEST(TextFileWriter, FailedReplacementIsReportedByClose)
{
    FakeFileStore store;
    store.m_bRefuseReplacements = true;
    TextFileWriter writer(store);
    ASSERT_TRUE(writer.OpenWriter("/a.txt", "w"));
    writer.WriteLine("text");
    EXPECT_FALSE(writer.CloseWriter());
}

}  // namespace
