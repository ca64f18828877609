#include "companions/quiltwise/Stitcher.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using protocol::Reason;
using protocol::StitchResult;
using ToolEnd = platform::ProcessEnd;
using ToolOutcome = platform::ProcessOutcome;
using testing_support::ReadFile;
using testing_support::WriteFile;

std::string Argument(const std::vector<std::string>& arguments, const std::string& option)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option)
            return arguments[i + 1];
    }
    return {};
}

std::string InputProject(const std::vector<std::string>& arguments)
{
    return arguments.back();
}

// Stands in for Hugin's tools: each writes what the real one would for overlapping photos, unless
// a test changes its behaviour. Records the tools in order and the progress reported.
class FakeHost : public quiltwise::StitchHost {
public:
    using Tool = std::function<ToolOutcome(const std::vector<std::string>& arguments, std::string& output)>;

    FakeHost()
    {
        // Hugin's project format ends a path at its first quote.
        m_tools["pto_gen"] = [this](const auto& arguments, std::string&) {
            std::string project = "p f2 w100 h50 v360 n\"TIFF_m\"\n";
            for (std::size_t i = 3; i < arguments.size(); ++i)
                project += "i " + m_photoSize + " f0 v50 n\"" + arguments[i] + "\"\n";
            WriteFile(Argument(arguments, "-o"), project);
            return ToolOutcome{ToolEnd::Exited, 0};
        };
        m_tools["cpfind"] = [](const auto& arguments, std::string&) {
            WriteFile(Argument(arguments, "-o"),
                      *ReadFile(InputProject(arguments))
                          + "c n0 N1 x1 y1 X2 Y2 t0\nc n1 N2 x1 y1 X2 Y2 t0\n");
            return ToolOutcome{ToolEnd::Exited, 0};
        };
        m_tools["cpclean"] = CopyProject();
        m_tools["autooptimiser"] = CopyProject();
        m_tools["checkpto"] = [this](const auto&, std::string& output) {
            output = m_check;
            return ToolOutcome{ToolEnd::Exited, 0};
        };
        m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
            std::string project = *ReadFile(InputProject(arguments));
            project.replace(0, project.find('\n'), "p f2 w3300 h1000 v150 S10,3010,20,820 n\"TIFF_m\"");
            WriteFile(Argument(arguments, "-o"), project);
            return ToolOutcome{ToolEnd::Exited, 0};
        };
        m_render = [](const stitching::Project&, const std::vector<std::string>&,
                      const stitching::RenderSettings& settings) {
            settings.progress(0.5);
            return stitching::RenderResult{stitching::RenderResult::Outcome::kDone, samples::EncodeJpeg({}), -1, {}};
        };
    }

    static Tool CopyProject()
    {
        return [](const auto& arguments, std::string&) {
            WriteFile(Argument(arguments, "-o"), *ReadFile(InputProject(arguments)));
            return ToolOutcome{ToolEnd::Exited, 0};
        };
    }

    ToolOutcome Run(const std::vector<std::string>& arguments, const std::string& logPath,
                    std::chrono::milliseconds, std::uint64_t addressSpaceLimit) override
    {
        m_addressSpaceLimits.push_back(addressSpaceLimit);
        const std::string tool = arguments[0].substr(arguments[0].rfind('/') + 1);
        m_ran.push_back(tool);
        m_arguments[tool] = arguments;
        std::string output;
        const auto outcome = m_tools.at(tool)(arguments, output);
        WriteFile(logPath, output);
        return outcome;
    }
    void ReportProgress(int percent) override { m_progress.push_back(percent); }
    std::uint64_t FreeBytes(const std::string&) override { return m_freeBytes; }
    std::uint64_t MemoryBytes() override { return m_memoryBytes; }
    platform::FileStore& Files() override { return platform::RealFileStore(); }
    const std::atomic<bool>& StopFlag() override { return m_stop; }
    stitching::RenderResult Render(const stitching::Project& project, const std::vector<std::string>& photos,
                                   const stitching::RenderSettings& settings) override
    {
        m_ran.push_back("render");
        m_rendered = photos;
        return m_render(project, photos, settings);
    }

    std::map<std::string, Tool> m_tools;
    std::function<stitching::RenderResult(const stitching::Project&, const std::vector<std::string>&,
                                          const stitching::RenderSettings&)>
        m_render;
    std::vector<std::string> m_rendered;  // the photos the render was given
    std::string m_check = "Mean error        : 0.8\nAll images are connected.\n";
    std::string m_photoSize = "w1200 h900";
    std::uint64_t m_freeBytes = 1ull << 40;
    std::uint64_t m_memoryBytes = 4ull << 30;
    std::vector<std::uint64_t> m_addressSpaceLimits;
    std::vector<std::string> m_ran;
    std::map<std::string, std::vector<std::string>> m_arguments;
    std::vector<int> m_progress;
    std::atomic<bool> m_stop = false;
};

class Stitcher : public testing::Test {
protected:
    StitchResult Stitch()
    {
        return quiltwise::Stitch(m_photos, m_work.Path().string(), quiltwise::StitchOptions(), m_host, m_log);
    }

    testing_support::TempDir m_work;
    std::vector<std::string> m_photos{"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"};
    FakeHost m_host;
    std::string m_log;
};

TEST_F(Stitcher, RunsTheStagesInOrderAndReportsRisingProgress)
{
    EXPECT_EQ(Stitch().reason, Reason::Success);
    EXPECT_EQ(m_host.m_ran,
              (std::vector<std::string>{"pto_gen", "cpfind", "cpclean", "checkpto", "autooptimiser",
                                        "checkpto", "pano_modify", "render"}));
    EXPECT_EQ(m_host.m_rendered, m_photos);
    EXPECT_TRUE(std::is_sorted(m_host.m_progress.begin(), m_host.m_progress.end()));
    ASSERT_FALSE(m_host.m_progress.empty());
    EXPECT_GT(m_host.m_progress.front(), 0);
    EXPECT_LT(m_host.m_progress.back(), 100);  // 100 is the application's own word
    EXPECT_TRUE(std::filesystem::exists(m_work / "panorama.jpg"));
}

TEST_F(Stitcher, PathsThatLookLikeOptionsStayPaths)
{
    m_photos[1] = "-v.jpg";
    EXPECT_EQ(Stitch().reason, Reason::Success);
    EXPECT_EQ(m_host.m_arguments["pto_gen"],
              (std::vector<std::string>{"/usr/bin/pto_gen", "-o", (m_work / "project.pto").string(),
                                        "/photos/a.jpg", "./-v.jpg", "/photos/c.jpg"}));
}

TEST_F(Stitcher, PathsAProjectCannotHoldReachTheToolsAsPrivateFiles)
{
    testing_support::TempDir photos;
    std::filesystem::create_directory(photos / "a\"x");
    m_photos = {(photos / "a\"x" / "one.jpg").string(), (photos / "two\nlines.JPG").string(),
                (photos / "plain.jpg").string()};
    for (const auto& photo : m_photos)
        WriteFile(photo, photo);
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::Success) << m_log;
    const auto& given = m_host.m_arguments["pto_gen"];
    ASSERT_EQ(given.size(), 6u);
    EXPECT_EQ(given[5], m_photos[2]);  // a path a project holds goes as it is
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path standIn = given[static_cast<std::size_t>(3 + i)];
        EXPECT_EQ(standIn.parent_path(), m_work.Path()) << standIn;
        EXPECT_EQ(ReadFile(standIn), m_photos[static_cast<std::size_t>(i)]);
        EXPECT_EQ(standIn.string().find_first_of("\"\n"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::path(given[4]).extension(), ".JPG");
}

TEST_F(Stitcher, ReasonsNameThePhotoBehindAPrivateFile)
{
    testing_support::TempDir photos;
    m_photos[2] = (photos / "say \"cheese\".jpg").string();
    WriteFile(m_photos[2], "");
    auto real = m_host.m_tools["cpfind"];
    m_host.m_tools["cpfind"] = [real](const auto& arguments, std::string& output) {
        const std::string project = *ReadFile(InputProject(arguments));
        const auto link = project.substr(project.rfind("n\"") + 2, project.rfind('"') - project.rfind("n\"") - 2);
        output = "Could not load " + link + ": failed\nOne or more images failed to load\n";
        return real(arguments, output);
    };
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::PhotoUnreadable);
    EXPECT_EQ(result.first, "say \"cheese\".jpg");
}

TEST_F(Stitcher, AProjectThatNamesOtherFilesEndsTheJob)
{
    // As many photos as the job has, but one of them is not the job's: a later tool read a path
    // its own way.
    m_host.m_tools["cpclean"] = [](const auto& arguments, std::string&) {
        std::string project = *ReadFile(InputProject(arguments));
        project.replace(project.find("/photos/b.jpg"), 13, "/photos/b");
        WriteFile(Argument(arguments, "-o"), project);
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::ToolFailed);
    EXPECT_EQ(result.first, "cpclean");
}

struct MeanErrorCase {
    const char* name;
    const char* photoSize;
    const char* meanError;
    Reason reason;
};

class MeanErrorLimit : public testing::TestWithParam<MeanErrorCase> { };

// The same pair of overlapping photos shows a mean error that grows with their size; photos that
// do not overlap show ten times as much at any size.
TEST_P(MeanErrorLimit, GrowsWithThePhotosSize)
{
    testing_support::TempDir work;
    FakeHost host;
    host.m_photoSize = GetParam().photoSize;
    host.m_check = std::string("Mean error        : ") + GetParam().meanError + "\nAll images are connected.\n";
    std::string log;
    const auto result = quiltwise::Stitch({"/a.jpg", "/b.jpg", "/c.jpg"}, work.Path().string(),
                                          quiltwise::StitchOptions(), host, log);
    EXPECT_EQ(result.reason, GetParam().reason) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MeanErrorLimit,
    testing::Values(MeanErrorCase{"Overlap1200", "w1200 h900", "6.5", Reason::Success},
                    MeanErrorCase{"Overlap5500", "w5500 h4125", "29", Reason::Success},
                    MeanErrorCase{"Apart1200", "w1200 h900", "100", Reason::NoOverlap},
                    MeanErrorCase{"Apart5500", "w5500 h4125", "460", Reason::NoOverlap}),
    [](const testing::TestParamInfo<MeanErrorCase>& info) { return std::string(info.param.name); });

TEST_F(Stitcher, PhotosTooLargeForTheMachineAreRefusedBeforeTheWork)
{
    m_host.m_photoSize = "w16000 h15000";
    m_host.m_memoryBytes = 8ull << 30;
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::TooLarge);
    EXPECT_EQ(m_host.m_ran, std::vector<std::string>{"pto_gen"});
    EXPECT_EQ(protocol::ReasonText(result), "These photos are too large to stitch on this device");
}

TEST_F(Stitcher, ToolsAfterTheFirstRunWithinAShareOfTheMachinesMemory)
{
    m_host.m_memoryBytes = 8ull << 30;
    EXPECT_EQ(Stitch().reason, Reason::Success);
    ASSERT_GT(m_host.m_addressSpaceLimits.size(), 2u);
    EXPECT_EQ(m_host.m_addressSpaceLimits.front(), 0u);  // pto_gen reads only the photos' headers
    for (std::size_t i = 1; i < m_host.m_addressSpaceLimits.size(); ++i) {
        EXPECT_GT(m_host.m_addressSpaceLimits[i], 1ull << 30);
        EXPECT_LT(m_host.m_addressSpaceLimits[i], m_host.m_memoryBytes);
    }
}

TEST_F(Stitcher, PhotoOfAnotherKindIsNamed)
{
    // What Hugin's tools say when one photo is grey among colour ones, or of another bit depth
    // (nona's words; the render itself takes both kinds).
    const char* refusals[] = {
        "caught exception: image /photos/c.jpg has 1 channels, while /photos/a.jpg uses: 3\n",
        "caught exception: image /photos/c.jpg uses UINT16 valued pixel, while /photos/a.jpg uses: UINT8\n",
    };
    for (const char* refusal : refusals) {
        FakeHost host;
        host.m_tools["autooptimiser"] = [refusal](const auto&, std::string& output) {
            output = refusal;
            return ToolOutcome{ToolEnd::Exited, 1};
        };
        testing_support::TempDir work;
        std::string log;
        const auto result = quiltwise::Stitch(m_photos, work.Path().string(), quiltwise::StitchOptions(), host, log);
        EXPECT_EQ(result.reason, Reason::PhotoDiffers) << refusal;
        EXPECT_EQ(result.first, "c.jpg");
    }
}

TEST_F(Stitcher, PhotoThatPtoGenLeavesOutIsNamed)
{
    // pto_gen skips an unreadable photo and exits 0.
    m_host.m_tools["pto_gen"] = [](const auto& arguments, std::string&) {
        WriteFile(Argument(arguments, "-o"),
                  "p f2 w100 h50 v360\ni w1 h1 n\"/photos/a.jpg\"\ni w1 h1 n\"/photos/c.jpg\"\n");
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::PhotoUnreadable);
    EXPECT_EQ(result.first, "b.jpg");
}

TEST_F(Stitcher, PhotoThatCpfindCannotLoadIsNamed)
{
    auto real = m_host.m_tools["cpfind"];
    m_host.m_tools["cpfind"] = [real](const auto& arguments, std::string& output) {
        output = "i2 : Analyzing image...\nCould not load /photos/c.jpg: failed\nOne or more images failed "
                 "to load\n";
        return real(arguments, output);
    };
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::PhotoUnreadable);
    EXPECT_EQ(result.first, "c.jpg");
}

TEST_F(Stitcher, UnconnectedGroupsNameTheFirstPairApart)
{
    m_host.m_check = "Found unconnected images!\nThere are 2 image groups.\nImage groups: \n[0, 1], \n[2]\n";
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::NoOverlap);
    EXPECT_EQ(result.first, "b.jpg");
    EXPECT_EQ(result.second, "c.jpg");
    EXPECT_EQ(m_host.m_ran.back(), "checkpto");
    EXPECT_NE(m_log.find("Found unconnected images"), std::string::npos);  // the output that led to it
}

TEST_F(Stitcher, FalseMatchesGiveTheOverlapReason)
{
    // Connected by a few false points, but a mean error no real overlap has.
    m_host.m_check = "Mean error        : 312.5\nAll images are connected.\n";
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::NoOverlap);
    EXPECT_EQ(m_host.m_ran.back(), "checkpto");
}

TEST_F(Stitcher, PanoramaOfAFullTurnIsJunk)
{
    m_host.m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
        std::string project = *ReadFile(InputProject(arguments));
        project.replace(0, project.find('\n'), "p f2 w90000 h40000 v360");
        WriteFile(Argument(arguments, "-o"), project);
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    EXPECT_EQ(Stitch().reason, Reason::NoOverlap);
    EXPECT_EQ(m_host.m_ran.back(), "pano_modify");
}

struct StageFault {
    const char* name;
    const char* tool;
    ToolOutcome outcome;
    bool writesOutput;
    std::uint64_t freeBytes;
    Reason reason;
};

class StageFaults : public testing::TestWithParam<StageFault> { };

TEST_P(StageFaults, EndTheJobWithTheirReason)
{
    const auto& row = GetParam();
    testing_support::TempDir work;
    FakeHost host;
    auto real = host.m_tools[row.tool];
    host.m_tools[row.tool] = [&](const auto& arguments, std::string& output) {
        host.m_freeBytes = row.freeBytes;  // plenty at the start; the row's amount once it failed
        if (row.writesOutput)
            real(arguments, output);
        output += "what the tool said\n";
        return row.outcome;
    };
    std::string log;
    const auto result = quiltwise::Stitch({"/a.jpg", "/b.jpg", "/c.jpg"}, work.Path().string(),
                                          quiltwise::StitchOptions(), host, log);
    EXPECT_EQ(result.reason, row.reason);
    EXPECT_EQ(host.m_ran.back(), row.tool);
    EXPECT_NE(log.find("what the tool said"), std::string::npos);
}

constexpr std::uint64_t kPlenty = 1ull << 40;

INSTANTIATE_TEST_SUITE_P(
    Rows, StageFaults,
    testing::Values(
        // Hugin's tools are not installed.
        StageFault{"Missing", "pto_gen", {ToolEnd::NotStarted, -1}, false, kPlenty, Reason::ToolsMissing},
        // A tool that crashes, or fails, names itself.
        StageFault{"Crash", "cpfind", {ToolEnd::Crashed, -1}, false, kPlenty, Reason::ToolFailed},
        StageFault{"ExitStatus", "autooptimiser", {ToolEnd::Exited, 1}, false, kPlenty, Reason::ToolFailed},
        // Exit 0 without its output file: the tools do that on bad input.
        StageFault{"NoOutput", "pano_modify", {ToolEnd::Exited, 0}, false, kPlenty, Reason::ToolFailed},
        // The same on a disk that has filled up.
        StageFault{"DiskFull", "pano_modify", {ToolEnd::Exited, 0}, false, 1 << 20, Reason::DiskFull},
        StageFault{"DiskFullCrash", "cpclean", {ToolEnd::Crashed, -1}, false, 0, Reason::DiskFull},
        StageFault{"TimedOut", "cpfind", {ToolEnd::TimedOut, -1}, true, kPlenty, Reason::TimedOut},
        StageFault{"Stopped", "autooptimiser", {ToolEnd::Stopped, -1}, true, kPlenty, Reason::Stopped}),
    [](const testing::TestParamInfo<StageFault>& info) { return std::string(info.param.name); });

using Rendered = stitching::RenderResult::Outcome;

struct RenderFault {
    const char* name;
    stitching::RenderResult rendered;
    std::uint64_t freeBytes;
    StitchResult result;
};

class RenderFaults : public testing::TestWithParam<RenderFault> { };

TEST_P(RenderFaults, EndTheJobWithTheirReasonAndNoPanorama)
{
    const auto& row = GetParam();
    testing_support::TempDir work;
    FakeHost host;
    host.m_render = [&](const auto&, const auto&, const auto&) {
        host.m_freeBytes = row.freeBytes;
        return row.rendered;
    };
    std::string log;
    const auto result = quiltwise::Stitch({"/a.jpg", "/b.jpg", "/c.jpg"}, work.Path().string(),
                                          quiltwise::StitchOptions(), host, log);
    EXPECT_EQ(result.reason, row.result.reason);
    EXPECT_EQ(result.first, row.result.first);
    EXPECT_EQ(host.m_ran.back(), "render");
    if (row.rendered.outcome != Rendered::kDone) {
        EXPECT_FALSE(std::filesystem::exists(work / "panorama.jpg"));
    }
    EXPECT_NE(log.find(row.rendered.detail), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RenderFaults,
    testing::Values(RenderFault{"Stopped", {Rendered::kStopped, {}, -1, {}}, kPlenty, {Reason::Stopped}},
                    RenderFault{"PhotoUnreadable", {Rendered::kPhotoUnreadable, {}, 1, "/b.jpg does not decode"},
                                kPlenty, {Reason::PhotoUnreadable, "b.jpg"}},
                    RenderFault{"Failed", {Rendered::kFailed, {}, -1, "what OpenCV said"}, kPlenty,
                                {Reason::ToolFailed, "render"}},
                    RenderFault{"DiskFull", {Rendered::kFailed, {}, -1, "out of memory"}, 1 << 20, {Reason::DiskFull}},
                    RenderFault{"NotAPicture", {Rendered::kDone, "not a JPEG", -1, {}}, kPlenty,
                                {Reason::ToolFailed, "render"}}),
    [](const testing::TestParamInfo<RenderFault>& info) { return std::string(info.param.name); });

TEST_F(Stitcher, TheBarMovesWhileThePanoramaIsRendered)
{
    EXPECT_EQ(Stitch().reason, Reason::Success);
    // Half of the render's share, between pano_modify's 55 and the end's 97.
    EXPECT_NE(std::find(m_host.m_progress.begin(), m_host.m_progress.end(), 76), m_host.m_progress.end());
}

TEST_F(Stitcher, APanoramaTooLargeForTheMachineIsRefusedBeforeItIsRendered)
{
    m_host.m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
        std::string project = *ReadFile(InputProject(arguments));
        project.replace(0, project.find('\n'), "p f2 w30000 h15000 v150 S0,30000,0,15000");
        WriteFile(Argument(arguments, "-o"), project);
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    m_host.m_memoryBytes = 2ull << 30;
    EXPECT_EQ(Stitch().reason, Reason::TooLarge);
    EXPECT_EQ(m_host.m_ran.back(), "pano_modify");
}

TEST_F(Stitcher, TheFinalProjectIsKeptWhereAsked)
{
    testing_support::TempDir kept;
    quiltwise::StitchOptions options;
    options.keepProjectAt = (kept / "final.pto").string();
    EXPECT_EQ(quiltwise::Stitch(m_photos, m_work.Path().string(), options, m_host, m_log).reason, Reason::Success);
    EXPECT_EQ(ReadFile(kept / "final.pto"), ReadFile(m_work / "final.pto"));
}

TEST_F(Stitcher, TooLittleDiskSpaceStopsBeforeTheWork)
{
    m_host.m_freeBytes = 10ull << 20;
    EXPECT_EQ(Stitch().reason, Reason::DiskFull);
    EXPECT_EQ(m_host.m_ran, std::vector<std::string>{"pto_gen"});
}

TEST_F(Stitcher, FewerThanTwoPhotosRunNothing)
{
    m_photos.resize(1);
    EXPECT_EQ(Stitch().reason, Reason::TooFewPhotos);
    EXPECT_TRUE(m_host.m_ran.empty());
}

TEST(DisplayName, IsTheFileNameWithoutControlCharacters)
{
    EXPECT_EQ(quiltwise::DisplayName("/a/b/view 1.jpg"), "view 1.jpg");
    EXPECT_EQ(quiltwise::DisplayName("/a/b\nc/x\ny.jpg"), "x?y.jpg");
    EXPECT_EQ(quiltwise::DisplayName("plain.jpg"), "plain.jpg");
}

TEST(DisplayName, EscapesBytesThatAreNotTextSoTheViewerTakesTheResult)
{
    // The tests run in the C locale: every byte above 0x7F is not text there.
    EXPECT_EQ(quiltwise::DisplayName("/a/caf\xE9.jpg"), "caf\\xE9.jpg");
    EXPECT_EQ(quiltwise::DisplayName("/\xFF\xFE/x\xC3(.jpg"), "x\\xC3(.jpg");
    const protocol::StitchResult result{Reason::NoOverlap, quiltwise::DisplayName("/a/\xE9\x80.jpg"),
                                        quiltwise::DisplayName("/a/b\x01.jpg")};
    const auto read = protocol::ParseResultFile(protocol::FormatResultFile(result, ""));
    EXPECT_TRUE(read.valid);
    EXPECT_EQ(read.text, "These photos do not overlap enough: \\xE9\\x80.jpg and b?.jpg");
}

TEST(DistinctPhotos, KeepsTheFirstMentionOfEachFile)
{
    testing_support::TempDir folder;
    const auto a = (folder / "a.jpg").string();
    const auto b = (folder / "b.jpg").string();
    WriteFile(a, "a");
    WriteFile(b, "b");
    std::filesystem::create_symlink(a, folder / "link.jpg");
    const auto link = (folder / "link.jpg").string();
    const auto dotted = (folder / "." / "a.jpg").string();
    struct Case {
        const char* comment;
        std::vector<std::string> photos;
        std::vector<std::string> distinct;
    };
    const Case cases[] = {
        {"all different", {a, b}, {a, b}},
        {"the same path twice", {a, b, a}, {a, b}},
        {"a link to a photo already in", {a, link, b}, {a, b}},
        {"another spelling of a path already in", {b, dotted, a}, {b, dotted}},
        {"missing files compare by path", {"/no/x.jpg", "/no/x.jpg", "/no/y.jpg"}, {"/no/x.jpg", "/no/y.jpg"}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(quiltwise::DistinctPhotos(row.photos), row.distinct) << row.comment;
}

}  // namespace
