/*
 * Runs quiltwise::Stitch from photos to panorama against a host that imitates registration,
 * Hugin's tools and the render, while the files between the stages are real ones in a temporary
 * folder. Registration's match graph becomes a project file, which goes from tool to tool through
 * the last argument and -o; checkpto's text and pano_modify's p line then decide whether the
 * render is reached. Tests change the host before the call, then look at the reason, the stages
 * that ran and the log. The last tests cover the helpers for display names and duplicate photos.
 */
#include "companions/quiltwise/Stitcher.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <regex>

namespace {

using protocol::Reason;
using protocol::StitchResult;
using ToolEnd = platform::ProcessEnd;
using ToolOutcome = platform::ProcessOutcome;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Gives the word after the first `option`. The loop ends one short of the last argument, so an
// option with nothing after it counts as absent and gives an empty string.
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

// `project` with its p line replaced by `line`.
std::string WithPanoramaLine(std::string project, const std::string& line)
{
    // The + 1 steps over the line break, which stays in place. The project needs a p line that is
    // not its first line, for the search asks for a break before it.
    const auto at = project.find("\np ") + 1;
    return project.replace(at, project.find('\n', at) - at, line);
}

// The n"..." file names of a project's i lines.
std::vector<std::string> ProjectPhotos(const std::string& project)
{
    std::vector<std::string> photos;
    for (std::size_t at = project.find("\ni "); at != std::string::npos; at = project.find("\ni ", at + 1)) {
        // The + 3 skips the space, the n and the quote. The name runs to the next quote, so a
        // quote inside a name would cut it short.
        const auto name = project.find(" n\"", at) + 3;
        photos.push_back(project.substr(name, project.find('"', name) - name));
    }
    return photos;
}

// Stands in for registration and Hugin's tools: each gives what the real one would for
// overlapping photos, unless a test changes its behaviour. Records the stages in order and the
// progress reported.
class FakeHost : public quiltwise::StitchHost {
public:
    using Tool = std::function<ToolOutcome(const std::vector<std::string>& arguments, std::string& output)>;

    // By default the optimisers hand their input on unchanged, so positions stay as Stitch wrote
    // them, and of the tools only pano_modify alters the project.
    FakeHost()
    {
        m_tools["autooptimiser"] = CopyProject();
        m_tools["pto_var"] = CopyProject();
        m_tools["vig_optimize"] = CopyProject();
        // Reads m_check at the time of the call, so a test can change the text after the host is
        // built.
        m_tools["checkpto"] = [this](const auto&, std::string& output) {
            output = m_check;
            return ToolOutcome{ToolEnd::Exited, 0};
        };
        // The crop S10,3010,20,820 is 3000 wide and 800 high, within the 3300 x 1000 canvas;
        // m_render makes its JPEG to that size.
        m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
            WriteFile(Argument(arguments, "-o"), WithPanoramaLine(*ReadFile(InputProject(arguments)),
                                                                  "p f2 w3300 h1000 v150 S10,3010,20,820 n\"TIFF_m\""));
            return ToolOutcome{ToolEnd::Exited, 0};
        };
        // A JPEG of the crop's size: the header is what the stage's check reads.
        m_render = [](const stitching::Project& project, const std::vector<std::string>&,
                      const stitching::RenderSettings& settings) {
            settings.progress(0.5);
            const auto& crop = project.panorama.crop;
            return stitching::RenderResult{stitching::RenderResult::Outcome::kDone,
                                           samples::EncodeJpeg(samples::Sized(crop.Width(), crop.Height())), -1, {}};
        };
    }

    // Needs the input project on disk and an -o argument; the output then has the same bytes,
    // which is enough for the stage's checks to pass.
    static Tool CopyProject()
    {
        return [](const auto& arguments, std::string&) {
            WriteFile(Argument(arguments, "-o"), *ReadFile(InputProject(arguments)));
            return ToolOutcome{ToolEnd::Exited, 0};
        };
    }

    // Returns just the way the tool ended. What it said reaches Stitch through the file at
    // logPath, written on failure too, since some reasons are read from that text.
    ToolOutcome Run(const std::vector<std::string>& arguments, const std::string& logPath,
                    std::chrono::milliseconds, std::uint64_t addressSpaceLimit) override
    {
        m_addressSpaceLimits.push_back(addressSpaceLimit);
        // Without a slash rfind gives npos, and npos + 1 is 0, so a bare name is kept whole.
        const std::string tool = arguments[0].substr(arguments[0].rfind('/') + 1);
        m_ran.push_back(tool);
        // A later run of the same tool replaces the earlier arguments; m_ran keeps both runs.
        m_arguments[tool] = arguments;
        std::string output;
        // at throws for a tool without an entry, so a tool new to the pipeline needs a fake first.
        const auto outcome = m_tools.at(tool)(arguments, output);
        WriteFile(logPath, output);
        return outcome;
    }
    void ReportProgress(int percent) override { m_progress.push_back(percent); }
    std::uint64_t FreeBytes(const std::string&) override { return m_freeBytes; }
    std::uint64_t MemoryBytes() override { return m_memoryBytes; }
    platform::FileStore& Files() override { return platform::RealFileStore(); }
    const std::atomic<bool>& StopFlag() override { return m_stop; }

    // Each photo of m_width x m_height (m_info where a test sets one), overlapping the next in the
    // job's order unless m_pairs says which overlap.
    stitching::Registration Register(const std::vector<std::string>& photos,
                                     const stitching::RegistrationOptions& options) override
    {
        m_ran.push_back("register");
        options.progress(0.5);
        stitching::Registration registration;
        registration.status = m_registrationStatus;
        registration.photo = m_unreadablePhoto;
        registration.graph = stitching::MatchGraph(static_cast<int>(photos.size()));
        for (std::size_t i = 0; i < photos.size(); ++i) {
            stitching::PhotoInfo info;
            info.width = info.storedWidth = m_width;
            info.height = info.storedHeight = m_height;
            // A known focal length keeps the extra fit out of the pipeline; GuessedFocalLength
            // brings it back by giving a photo without one.
            info.exif.focalLength35 = 28;
            const auto special = m_info.find(photos[i]);
            registration.photos.push_back(special == m_info.end() ? info : special->second);
        }
        std::vector<std::pair<int, int>> pairs = m_pairs;
        // Three photos give the pairs 0-1 and 1-2, one connected chain. The flag is needed because
        // an empty m_pairs is also a valid choice: no photo overlaps another.
        if (!m_pairsSet) {
            for (int i = 0; i + 1 < static_cast<int>(photos.size()); ++i)
                pairs.emplace_back(i, i + 1);
        }
        // Two points per pair, with distinct numbers, so that a c line in the project can be
        // traced to its point: 10,20 in the first photo and 30,40 in the second.
        for (const auto& [a, b] : pairs)
            registration.graph.Add({a, b, {{10, 20, 30, 40}, {50, 60, 70, 80}}});
        return registration;
    }
    stitching::UprightCopy MakeUprightCopy(const std::string& photo) override
    {
        m_copied.push_back(photo);
        if (photo == m_uncopyable)
            return {stitching::UprightCopy::Outcome::kUnreadable, {}};
        // The bytes carry the photo's path, so a test can tell which photo a copy was made from.
        return {stitching::UprightCopy::Outcome::kMade, "copy of " + photo};
    }
    stitching::RenderResult Render(const stitching::Project& project, const std::vector<std::string>& photos,
                                   const stitching::RenderSettings& settings) override
    {
        m_ran.push_back("render");
        m_rendered.push_back(photos);
        return m_render(project, photos, settings);
    }

    void SetPairs(std::vector<std::pair<int, int>> pairs)
    {
        m_pairs = std::move(pairs);
        m_pairsSet = true;
    }

    std::map<std::string, Tool> m_tools;
    std::function<stitching::RenderResult(const stitching::Project&, const std::vector<std::string>&,
                                          const stitching::RenderSettings&)>
        m_render;
    std::vector<std::vector<std::string>> m_rendered;  // the photos each render was given
    std::vector<std::string> m_copied;  // the photos copied for the tools
    std::string m_uncopyable;  // a photo whose copy finds it unreadable
    stitching::RegistrationStatus m_registrationStatus = stitching::RegistrationStatus::kDone;
    // An index into the photos given to Register; -1 when none is at fault.
    int m_unreadablePhoto = -1;
    std::map<std::string, stitching::PhotoInfo> m_info;
    std::vector<std::pair<int, int>> m_pairs;
    bool m_pairsSet = false;
    // Both lines count: the first is measured against a limit that depends on the photos' size,
    // the second says they hang together.
    std::string m_check = "Mean error        : 0.8\nAll images are connected.\n";
    int m_width = 1200;
    int m_height = 900;
    // 1 TiB, far above what the disk checks ask for, so disk space plays no part unless a test
    // lowers it.
    std::uint64_t m_freeBytes = 1ull << 40;
    std::uint64_t m_memoryBytes = 4ull << 30;
    // One entry per tool run; Register and Render add none.
    std::vector<std::uint64_t> m_addressSpaceLimits;
    std::vector<std::string> m_ran;
    std::map<std::string, std::vector<std::string>> m_arguments;
    std::vector<int> m_progress;
    std::atomic<bool> m_stop = false;
};

class Stitcher : public testing::Test {
protected:
    // May be called again in the same test, but the host is not reset: m_ran and the progress go
    // on growing, while m_made holds the last call's panoramas.
    StitchResult Stitch(const quiltwise::StitchOptions& options = {})
    {
        auto outcome = quiltwise::Stitch(m_photos, m_work.Path().string(), options, m_host, m_log);
        m_made = std::move(outcome.panoramas);
        return outcome.result;
    }

    std::string Project(const std::string& name = "project.pto") { return ReadFile(m_work / name).value_or(""); }

    testing_support::TempDir m_work;
    std::vector<std::string> m_photos{"/photos/a.jpg", "/photos/b.jpg", "/photos/c.jpg"};
    FakeHost m_host;
    std::string m_log;
    std::vector<quiltwise::StitchedPanorama> m_made;
};

TEST_F(Stitcher, RunsTheStagesInOrderAndReportsRisingProgress)
{
    EXPECT_EQ(Stitch().reason, Reason::Success);
    EXPECT_EQ(m_host.m_ran,
              (std::vector<std::string>{"register", "autooptimiser", "pto_var", "vig_optimize", "checkpto",
                                        "pano_modify", "render"}));
    EXPECT_EQ(m_host.m_rendered, std::vector<std::vector<std::string>>{m_photos});
    EXPECT_TRUE(std::is_sorted(m_host.m_progress.begin(), m_host.m_progress.end()));
    ASSERT_FALSE(m_host.m_progress.empty());
    EXPECT_EQ(m_host.m_progress.front(), 12);  // half of registration's share
    EXPECT_LT(m_host.m_progress.back(), 100);  // 100 is the application's own word
    ASSERT_EQ(m_made.size(), 1u);
    EXPECT_EQ(m_made[0].photos, m_photos);
    EXPECT_EQ(m_made[0].jpeg, (m_work / "panorama.jpg").string());
    EXPECT_EQ(m_made[0].project, (m_work / "final.pto").string());
    EXPECT_TRUE(std::filesystem::exists(m_work / "panorama.jpg"));
    // The project holds registration's points, each pair's between its photos.
    const std::string project = Project();
    EXPECT_NE(project.find("c n0 N1 x10 y20 X30 Y40"), std::string::npos) << project;
    EXPECT_NE(project.find("c n1 N2 x50 y60 X70 Y80"), std::string::npos) << project;
    EXPECT_EQ(ProjectPhotos(project), m_photos);
}

// Hugin's tools read a photo's pixels as stored, from a path the project can hold: the others get
// an upright copy, with a plain name in the private folder.
TEST_F(Stitcher, PhotosTheToolsCannotReadAsTheyAreGoAsCopies)
{
    // Stored 1200 x 900 and shown 900 x 1200: orientation 6 is a quarter turn, which a tool
    // reading stored pixels would miss.
    stitching::PhotoInfo turned;
    turned.width = turned.storedHeight = 900;
    turned.height = turned.storedWidth = 1200;
    turned.exif.orientation = 6;
    stitching::PhotoInfo inks;
    inks.width = inks.storedWidth = 1200;
    inks.height = inks.storedHeight = 900;
    inks.inks = true;
    // Only the first can go as it is. The others have a quote or a line break in the path, a
    // leading dash that would read as an option, a turn, or CMYK inks.
    m_photos = {"/photos/plain.jpg", "/photos/a\"x/one.jpg", "/photos/two\nlines.JPG", "-v.jpg",
                "/photos/turned.jpg", "/photos/cmyk.jpg"};
    m_host.m_info = {{"/photos/turned.jpg", turned}, {"/photos/cmyk.jpg", inks}};
    EXPECT_EQ(Stitch().reason, Reason::Success) << m_log;
    const auto named = ProjectPhotos(Project());
    ASSERT_EQ(named.size(), m_photos.size());
    EXPECT_EQ(named[0], m_photos[0]);
    EXPECT_EQ(m_host.m_copied, std::vector<std::string>(m_photos.begin() + 1, m_photos.end()));
    for (std::size_t i = 1; i < m_photos.size(); ++i) {
        const std::filesystem::path copy = named[i];
        EXPECT_EQ(copy.parent_path(), m_work.Path()) << copy;
        EXPECT_EQ(ReadFile(copy), "copy of " + m_photos[i]);
    }
    EXPECT_NE(Project().find("i w900 h1200 "), std::string::npos);  // upright
    // The render reads the photos themselves.
    EXPECT_EQ(m_host.m_rendered, std::vector<std::vector<std::string>>{m_photos});
}

TEST_F(Stitcher, ReasonsNameThePhotoBehindACopy)
{
    // The quotes force a copy, and making the copy is what fails; the result must still give the
    // photo's own file name, not one from the work folder.
    m_photos[2] = "/photos/say \"cheese\".jpg";
    m_host.m_uncopyable = m_photos[2];
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::PhotoUnreadable);
    EXPECT_EQ(result.first, "say \"cheese\".jpg");
}

TEST_F(Stitcher, AProjectThatNamesOtherFilesEndsTheJob)
{
    // As many photos as the job has, but one of them is not the job's: a tool read a path its own way.
    m_host.m_tools["autooptimiser"] = [](const auto& arguments, std::string&) {
        std::string project = *ReadFile(InputProject(arguments));
        // 13 is the length of "/photos/b.jpg". The tool exits 0 and the project still lists three
        // photos, so comparing the names is what finds the change.
        project.replace(project.find("/photos/b.jpg"), 13, "/photos/b");
        WriteFile(Argument(arguments, "-o"), project);
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::ToolFailed);
    EXPECT_EQ(result.first, "autooptimiser");
}

// Pairs are indexes into the photos, which are named /p/a.jpg, /p/b.jpg and so on; panoramas hold
// paths, leftOut file names without the folder.
struct GroupsCase {
    const char* name;
    int photos;
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::vector<std::string>> panoramas;  // each one's photos
    std::vector<std::string> leftOut;
};

class Groups : public testing::TestWithParam<GroupsCase> { };

// Each group of photos that overlap is a panorama of its own; a photo that overlaps none is left
// out and named. The bar still rises once.
TEST_P(Groups, EachBecomeAPanoramaAndStraysAreLeftOut)
{
    const auto& row = GetParam();
    testing_support::TempDir work;
    FakeHost host;
    host.SetPairs(row.pairs);
    std::vector<std::string> photos;
    for (int i = 0; i < row.photos; ++i)
        photos.push_back(std::string("/p/") + static_cast<char>('a' + i) + ".jpg");
    std::string log;
    const auto outcome = quiltwise::Stitch(photos, work.Path().string(), {}, host, log);
    ASSERT_EQ(outcome.result.reason, Reason::Success) << log;
    EXPECT_EQ(outcome.result.leftOut, row.leftOut);
    ASSERT_EQ(outcome.panoramas.size(), row.panoramas.size());
    // One render for each group, in the order of the groups' first photos, with a group's photos
    // in the job's order.
    EXPECT_EQ(host.m_rendered, row.panoramas);
    for (std::size_t i = 0; i < row.panoramas.size(); ++i) {
        const auto& made = outcome.panoramas[i];
        EXPECT_EQ(made.photos, row.panoramas[i]);
        EXPECT_EQ(ProjectPhotos(*ReadFile(made.project)), row.panoramas[i]);
        EXPECT_TRUE(std::filesystem::exists(made.jpeg)) << made.jpeg;
    }
    EXPECT_TRUE(std::is_sorted(host.m_progress.begin(), host.m_progress.end()));
    EXPECT_GT(host.m_progress.back(), 90);
    EXPECT_LT(host.m_progress.back(), 100);
}

// In TwoSetsShuffled the pairs 0-2 and 4-2 join through photo 2, so a, c and e are one panorama
// although 0 and 4 are not a pair. A row's name becomes part of its test's name, so it must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sets, Groups,
    testing::Values(
        GroupsCase{"StrayInTheMiddle", 4, {{0, 1}, {1, 3}}, {{"/p/a.jpg", "/p/b.jpg", "/p/d.jpg"}}, {"c.jpg"}},
        GroupsCase{"StrayFirst", 3, {{1, 2}}, {{"/p/b.jpg", "/p/c.jpg"}}, {"a.jpg"}},
        GroupsCase{"TwoSetsShuffled", 5, {{0, 2}, {4, 2}, {1, 3}},
                   {{"/p/a.jpg", "/p/c.jpg", "/p/e.jpg"}, {"/p/b.jpg", "/p/d.jpg"}}, {}},
        GroupsCase{"TwoPairsAndTwoStrays", 6, {{0, 5}, {2, 3}},
                   {{"/p/a.jpg", "/p/f.jpg"}, {"/p/c.jpg", "/p/d.jpg"}}, {"b.jpg", "e.jpg"}}),
    [](const testing::TestParamInfo<GroupsCase>& info) { return std::string(info.param.name); });

TEST_F(Stitcher, PhotosThatOverlapNoneGiveTheOverlapReasonForTheFirstTwo)
{
    m_host.SetPairs({});
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::NoOverlap);
    EXPECT_EQ(result.first, "a.jpg");
    EXPECT_EQ(result.second, "b.jpg");
    EXPECT_EQ(m_host.m_ran, std::vector<std::string>{"register"});
}

TEST_F(Stitcher, RegistrationEndsTheJobWithItsReason)
{
    m_host.m_registrationStatus = stitching::RegistrationStatus::kUnreadable;
    m_host.m_unreadablePhoto = 2;
    auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::PhotoUnreadable);
    EXPECT_EQ(result.first, "c.jpg");
    EXPECT_EQ(m_host.m_ran, std::vector<std::string>{"register"});

    // The second job runs on the same host, so m_ran holds both jobs' stages and is not compared
    // again.
    m_host.m_registrationStatus = stitching::RegistrationStatus::kStopped;
    EXPECT_EQ(Stitch().reason, Reason::Stopped);
}

struct MeanErrorCase {
    const char* name;
    int width;
    int height;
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
    host.m_width = GetParam().width;
    host.m_height = GetParam().height;
    // Raised from 4 GiB for the rows with three photos of 5500 x 4125, so that memory does not
    // decide their outcome.
    host.m_memoryBytes = 16ull << 30;
    host.m_check = std::string("Mean error        : ") + GetParam().meanError + "\nAll images are connected.\n";
    std::string log;
    const auto outcome = quiltwise::Stitch({"/a.jpg", "/b.jpg", "/c.jpg"}, work.Path().string(),
                                           quiltwise::StitchOptions(), host, log);
    EXPECT_EQ(outcome.result.reason, GetParam().reason) << log;
}

// The sides grow by 5500 / 1200, about 4.6, and the errors with them: 6.5 * 4.6 is about 30, near
// the 29 of the overlapping row, and 100 * 4.6 is 460.
INSTANTIATE_TEST_SUITE_P(
    Rows, MeanErrorLimit,
    testing::Values(MeanErrorCase{"Overlap1200", 1200, 900, "6.5", Reason::Success},
                    MeanErrorCase{"Overlap5500", 5500, 4125, "29", Reason::Success},
                    MeanErrorCase{"Apart1200", 1200, 900, "100", Reason::NoOverlap},
                    MeanErrorCase{"Apart5500", 5500, 4125, "460", Reason::NoOverlap}),
    [](const testing::TestParamInfo<MeanErrorCase>& info) { return std::string(info.param.name); });

TEST_F(Stitcher, PhotosTooLargeForTheMachineAreRefusedBeforeTheWork)
{
    // 240 megapixels a photo, 720 for the three. The sizes come from registration, so that one
    // stage has to run before the refusal.
    m_host.m_width = 16000;
    m_host.m_height = 15000;
    m_host.m_memoryBytes = 8ull << 30;
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::TooLarge);
    EXPECT_EQ(m_host.m_ran, std::vector<std::string>{"register"});
    EXPECT_EQ(protocol::ReasonText(result), "These photos are too large to stitch on this device");
}

// The photometric optimiser holds every photo of a panorama at once: the estimate counts them all.
TEST(StitcherMemory, CountsEveryPhotoOfAPanorama)
{
    struct Case {
        int photos;
        std::vector<std::pair<int, int>> pairs;
        Reason reason;
    };
    // A photo has 12 megapixels. Ten in one chain make 120 and are refused; the same ten in pairs
    // need 24 at a time and pass, so panoramas are not added up over the job.
    const Case cases[] = {
        {2, {{0, 1}}, Reason::Success},
        {10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}, Reason::TooLarge},
        // Five panoramas of two photos each: one at a time.
        {10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}, Reason::Success},
    };
    for (const Case& row : cases) {
        testing_support::TempDir work;
        FakeHost host;
        host.m_width = 4000;
        host.m_height = 3000;
        host.m_memoryBytes = 4ull << 30;
        host.SetPairs(row.pairs);
        std::vector<std::string> photos;
        for (int i = 0; i < row.photos; ++i)
            photos.push_back("/p/" + std::to_string(i) + ".jpg");
        std::string log;
        EXPECT_EQ(quiltwise::Stitch(photos, work.Path().string(), {}, host, log).result.reason, row.reason)
            << row.photos << " photos\n" << log;
    }
}

TEST_F(Stitcher, ToolsRunWithinAShareOfTheMachinesMemory)
{
    m_host.m_memoryBytes = 8ull << 30;
    EXPECT_EQ(Stitch().reason, Reason::Success);
    // The five tools of a plain run: autooptimiser, pto_var, vig_optimize, checkpto and
    // pano_modify. Registration and the render do not go through Run.
    ASSERT_EQ(m_host.m_addressSpaceLimits.size(), 5u);
    for (std::size_t i = 0; i < m_host.m_addressSpaceLimits.size(); ++i) {
        EXPECT_GT(m_host.m_addressSpaceLimits[i], 1ull << 30);
        EXPECT_LT(m_host.m_addressSpaceLimits[i], m_host.m_memoryBytes);
    }
}

// A photo whose EXIF tells no focal length: its field of view (and barrel) is fitted after the
// alignment; a fit that runs away leaves the aligned guess in its place.
class GuessedFocalLength : public Stitcher {
protected:
    GuessedFocalLength()
    {
        // No focal length is set here, and that makes b.jpg the guessed one; a.jpg and c.jpg keep
        // the host's 28.
        stitching::PhotoInfo plain;
        plain.width = plain.storedWidth = 1200;
        plain.height = plain.storedHeight = 900;
        m_host.m_info = {{m_photos[1], plain}};
        m_host.m_tools["pto_var"] = [this](const auto& arguments, std::string&) {
            m_options.push_back(arguments[1]);
            WriteFile(Argument(arguments, "-o"), *ReadFile(InputProject(arguments)));
            return ToolOutcome{ToolEnd::Exited, 0};
        };
    }

    std::vector<std::string> m_options;  // pto_var's --opt, in order
};

TEST_F(GuessedFocalLength, IsFittedAfterTheAlignment)
{
    EXPECT_EQ(Stitch().reason, Reason::Success) << m_log;
    // The second autooptimiser is the fit, and the pto_var before it names the variables it may
    // move. The last pto_var prepares vig_optimize.
    EXPECT_EQ(m_host.m_ran, (std::vector<std::string>{"register", "autooptimiser", "pto_var", "autooptimiser", "pto_var",
                                                      "vig_optimize", "checkpto", "pano_modify", "render"}));
    ASSERT_EQ(m_options.size(), 2u);
    // Roll, pitch and yaw are freed except for photo 0, which stays as the fixed reference; v1 and
    // b1 free the field of view and barrel of photo 1 alone, the one without a focal length.
    EXPECT_EQ(m_options[0], "--opt=r,p,y,!r0,!p0,!y0,v1,b1");
    // m_arguments holds the last pto_var run, so this shows that the later stages go on from the
    // fitted project.
    EXPECT_EQ(InputProject(m_host.m_arguments["pto_var"]), (m_work / "fitted.pto").string());
}

TEST_F(GuessedFocalLength, ThatRunsAwayLeavesTheGuess)
{
    m_host.m_tools["autooptimiser"] = [](const auto& arguments, std::string&) {
        std::string project = *ReadFile(InputProject(arguments));
        // Runs with -n return a field of view of 0.2 degrees, far from any plausible guess; a run
        // without it passes the project on unchanged.
        if (std::find(arguments.begin(), arguments.end(), "-n") != arguments.end())
            project = std::regex_replace(project, std::regex(" v[0-9.]+ "), " v0.2 ");
        WriteFile(Argument(arguments, "-o"), project);
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    EXPECT_EQ(Stitch().reason, Reason::Success) << m_log;
    // fitted.pto is there even when the fit is dropped, with the aligned project's content, so the
    // next stage can read the same file name either way.
    EXPECT_EQ(ReadFile(m_work / "fitted.pto"), ReadFile(m_work / "geometric.pto"));
    EXPECT_NE(m_log.find("the guess is kept"), std::string::npos) << m_log;
}

TEST_F(Stitcher, PhotoOfAnotherKindIsNamed)
{
    // What Hugin's tools say when one photo is grey among colour ones, or of another bit depth
    // (nona's words; the render itself takes both kinds).
    const char* refusals[] = {
        "caught exception: image /photos/c.jpg has 1 channels, while /photos/a.jpg uses: 3\n",
        "caught exception: image /photos/c.jpg uses UINT16 valued pixel, while /photos/a.jpg uses: UINT8\n",
    };
    // Exit status 1 alone would give ToolFailed, so the text has to be read. The photo to name is
    // the one after "image", not the one it is compared with.
    for (const char* refusal : refusals) {
        FakeHost host;
        host.m_tools["autooptimiser"] = [refusal](const auto&, std::string& output) {
            output = refusal;
            return ToolOutcome{ToolEnd::Exited, 1};
        };
        testing_support::TempDir work;
        std::string log;
        const auto outcome = quiltwise::Stitch(m_photos, work.Path().string(), quiltwise::StitchOptions(), host, log);
        EXPECT_EQ(outcome.result.reason, Reason::PhotoDiffers) << refusal;
        EXPECT_EQ(outcome.result.first, "c.jpg");
    }
}

// Registration joined them, but the optimiser's check finds them apart.
TEST_F(Stitcher, UnconnectedGroupsNameTheFirstPairApart)
{
    // The numbers are photo indexes: 0 and 1 are together, 1 and 2 are not, so b.jpg and c.jpg are
    // the first neighbours apart. checkpto exits 0 here, so its text alone carries the verdict.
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
    // The photos are 1200 x 900, a size where 6.5 passes and 100 does not. The line that says they
    // are connected must not outweigh the number.
    const auto result = Stitch();
    EXPECT_EQ(result.reason, Reason::NoOverlap);
    EXPECT_EQ(m_host.m_ran.back(), "checkpto");
}

// The optimiser places eight photos of 50 degrees all around: a full circle, drawn
// equirectangular over 360 degrees and cut open where a photo sees alone.
TEST_F(Stitcher, PhotosAllAroundMakeAFullCircle)
{
    m_photos.clear();
    for (int i = 0; i < 8; ++i)
        m_photos.push_back("/ring/" + std::to_string(i) + ".jpg");
    m_host.m_tools["autooptimiser"] = [](const auto& arguments, std::string&) {
        std::string project = *ReadFile(InputProject(arguments));
        int photo = 0;
        // Yaw goes from -170 for photo 0 through -125 and -80 to 145 for photo 7. This relies on
        // the project giving each photo y0 before the alignment.
        for (auto at = project.find(" y0 "); at != std::string::npos; at = project.find(" y0 ", at + 1))
            project.replace(at, 4, " y" + std::to_string(45 * photo++ - 170) + " ");
        WriteFile(Argument(arguments, "-o"), project);
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    m_host.m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
        WriteFile(Argument(arguments, "-o"), WithPanoramaLine(*ReadFile(InputProject(arguments)),
                                                              "p f2 w7200 h3600 v360 S0,7200,1500,2100"));
        return ToolOutcome{ToolEnd::Exited, 0};
    };
    EXPECT_EQ(Stitch().reason, Reason::Success) << m_log;
    const auto& canvas = m_host.m_arguments["pano_modify"];
    // Each photo sees 40 degrees alone around its middle: the panorama's edge goes through one.
    ASSERT_TRUE(canvas[1].starts_with("--rotate=")) << canvas[1];
    // substr(9) drops "--rotate=", and stod stops after the first number, the yaw. Turning by it
    // moves the direction 180 - yaw to the panorama's edge: 170 puts the cut at 10, photo 4's
    // middle.
    const double cut = 180 - std::stod(canvas[1].substr(9));
    // The yaws are -170 plus multiples of 45, so the remainder is the distance to the nearest
    // photo's middle: 10 + 170 = 180 leaves 0.
    EXPECT_NEAR(std::remainder(cut + 170, 45), 0, 0.5) << canvas[1];
    EXPECT_EQ(canvas[2], "--projection=2");
}

TEST_F(Stitcher, PanoramaOfAFullTurnIsJunk)
{
    // The tool exits 0 and writes its file, so the p line is what gives the bad match away. A view
    // of 360 degrees is not enough for that, as the ring above has it too; here the photos were
    // not placed all around.
    m_host.m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
        WriteFile(Argument(arguments, "-o"), WithPanoramaLine(*ReadFile(InputProject(arguments)), "p f2 w90000 h40000 v360"));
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
    // A copy taken before the entry is replaced; looking it up inside the wrapper would find the
    // wrapper itself and never end.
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
                                          quiltwise::StitchOptions(), host, log).result;
    EXPECT_EQ(result.reason, row.reason);
    EXPECT_EQ(host.m_ran.back(), row.tool);
    EXPECT_NE(log.find("what the tool said"), std::string::npos);
}

constexpr std::uint64_t kPlenty = 1ull << 40;

// Low disk space outranks the tool's own failure: NoOutput and DiskFull have the same tool and
// outcome and differ in the space left, 1 TiB against 1 MiB. TimedOut and Stopped write their
// output and still end the job, so a finished file does not make up for how the tool ended.
INSTANTIATE_TEST_SUITE_P(
    Rows, StageFaults,
    testing::Values(
        // Hugin's tools are not installed.
        StageFault{"Missing", "autooptimiser", {ToolEnd::NotStarted, -1}, false, kPlenty, Reason::ToolsMissing},
        // A tool that crashes, or fails, names itself.
        StageFault{"Crash", "pano_modify", {ToolEnd::Crashed, -1}, false, kPlenty, Reason::ToolFailed},
        StageFault{"ExitStatus", "autooptimiser", {ToolEnd::Exited, 1}, false, kPlenty, Reason::ToolFailed},
        // Exit 0 without its output file: the tools do that on bad input.
        StageFault{"NoOutput", "pano_modify", {ToolEnd::Exited, 0}, false, kPlenty, Reason::ToolFailed},
        // The same on a disk that has filled up.
        StageFault{"DiskFull", "pano_modify", {ToolEnd::Exited, 0}, false, 1 << 20, Reason::DiskFull},
        StageFault{"DiskFullCrash", "autooptimiser", {ToolEnd::Crashed, -1}, false, 0, Reason::DiskFull},
        StageFault{"TimedOut", "pano_modify", {ToolEnd::TimedOut, -1}, true, kPlenty, Reason::TimedOut},
        StageFault{"Stopped", "autooptimiser", {ToolEnd::Stopped, -1}, true, kPlenty, Reason::Stopped}),
    [](const testing::TestParamInfo<StageFault>& info) { return std::string(info.param.name); });

using Rendered = stitching::RenderResult::Outcome;

struct RenderFault {
    const char* name;
    // Outcome, JPEG bytes, index of the photo at fault or -1, and the detail for the log.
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
                                          quiltwise::StitchOptions(), host, log).result;
    EXPECT_EQ(result.reason, row.result.reason);
    EXPECT_EQ(result.first, row.result.first);
    EXPECT_EQ(host.m_ran.back(), "render");
    // A row with kDone hands over bytes, and those may reach the disk before the check rejects
    // them.
    if (row.rendered.outcome != Rendered::kDone) {
        EXPECT_FALSE(std::filesystem::exists(work / "panorama.jpg"));
    }
    // An empty detail is found at 0, so this line tests the rows that have one.
    EXPECT_NE(log.find(row.rendered.detail), std::string::npos);
}

// Index 1 becomes b.jpg. Failed and DiskFull share an outcome and differ in the space left. The
// last two rows claim success with wrong bytes: one is no JPEG, the other is not the 3000 x 800 of
// the crop.
INSTANTIATE_TEST_SUITE_P(
    Rows, RenderFaults,
    testing::Values(RenderFault{"Stopped", {Rendered::kStopped, {}, -1, {}}, kPlenty, {Reason::Stopped}},
                    RenderFault{"PhotoUnreadable", {Rendered::kPhotoUnreadable, {}, 1, "/b.jpg does not decode"},
                                kPlenty, {Reason::PhotoUnreadable, "b.jpg"}},
                    RenderFault{"Failed", {Rendered::kFailed, {}, -1, "what OpenCV said"}, kPlenty,
                                {Reason::ToolFailed, "render"}},
                    RenderFault{"DiskFull", {Rendered::kFailed, {}, -1, "out of memory"}, 1 << 20, {Reason::DiskFull}},
                    RenderFault{"NotAPicture", {Rendered::kDone, "not a JPEG", -1, {}}, kPlenty,
                                {Reason::ToolFailed, "render"}},
                    RenderFault{"NotTheCropsSize", {Rendered::kDone, samples::EncodeJpeg(samples::Photo()), -1, {}},
                                kPlenty, {Reason::ToolFailed, "render"}}),
    [](const testing::TestParamInfo<RenderFault>& info) { return std::string(info.param.name); });

// The render's share is 97 - 43 = 54, and m_render reports 0.5 of it: 43 + 27 = 70.
TEST_F(Stitcher, TheBarMovesWhileThePanoramaIsRendered)
{
    EXPECT_EQ(Stitch().reason, Reason::Success);
    // Half of the render's share, between pano_modify's 43 and the end's 97.
    EXPECT_NE(std::find(m_host.m_progress.begin(), m_host.m_progress.end(), 70), m_host.m_progress.end());
}

TEST_F(Stitcher, APanoramaTooLargeForTheMachineIsRefusedBeforeItIsRendered)
{
    // The photos are small enough to pass the first estimate, so the tools run. The canvas of 450
    // megapixels is known once pano_modify has written it, and a second estimate then stops the
    // job.
    m_host.m_tools["pano_modify"] = [](const auto& arguments, std::string&) {
        WriteFile(Argument(arguments, "-o"), WithPanoramaLine(*ReadFile(InputProject(arguments)), "p f2 w30000 h15000 v150 S0,30000,0,15000"));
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
    EXPECT_EQ(Stitch(options).reason, Reason::Success);
    EXPECT_EQ(ReadFile(kept / "final.pto"), ReadFile(m_work / "final.pto"));
}

TEST_F(Stitcher, TooLittleDiskSpaceStopsBeforeTheWork)
{
    // 10 MiB: registration still runs, but the first tool does not.
    m_host.m_freeBytes = 10ull << 20;
    EXPECT_EQ(Stitch().reason, Reason::DiskFull);
    EXPECT_EQ(m_host.m_ran, std::vector<std::string>{"register"});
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
    // The folder goes, with its line break; the break in the file name becomes a question mark.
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
    // A round trip through the result file: the names must come out as text the parser accepts.
    // \xE9\x80 becomes two escapes, the control character \x01 a question mark.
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
    // Keeps the . in the path, so as text it differs from a while it leads to the same file.
    const auto dotted = (folder / "." / "a.jpg").string();
    struct Case {
        const char* comment;
        std::vector<std::string> photos;
        std::vector<std::string> distinct;
    };
    // The order of the first mentions is kept, and so is their spelling: dotted comes before a and
    // stands for it.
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
