// The settings record: defaults, number rules, the save order and the files it leaves alone.
#include "settings/CAppSettings.h"

#include "tests/platform/FakeFileStore.h"
#include "tests/support/TestSupport.h"
#include "handheld/TextEncoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Gives each test an empty program folder of its own. CAppSettings loads in its constructor and
// saves in its destructor, so a test writes the file first, builds the object, and looks at the
// file after the object is gone.
class AppSettingsTest : public testing::Test {
protected:
    // Returned by pointer so that a test chooses the moment of the save, by reset() or by closing
    // a scope. The argument is the path of the program itself; the settings take its folder, and
    // no such program file has to exist.
    std::unique_ptr<CAppSettings> Load() const
    {
        return std::make_unique<CAppSettings>((m_dir / "vistaloom").string());
    }
    fs::path MainFile() const { return m_dir / "configImage.ini"; }
    // The placeholder makes a missing file fail a comparison with a readable message.
    std::string Contents() const { return ReadFile(MainFile()).value_or("<missing>"); }

    TempDir m_dir;
};

TEST_F(AppSettingsTest, WithoutTheFileAllDefaultsAndNothingIsCreated)
{
    const std::wstring folder = m_dir.Path().wstring();
    // The second run proves that the first left nothing behind: the folder set at the end of run
    // one would otherwise be loaded in place of the default "/".
    for (int run = 0; run < 2; ++run) {
        auto settings = Load();
        EXPECT_EQ(settings->m_strAppDir, folder);
        EXPECT_EQ(settings->m_strVideoDir, folder + L"/Video");
        EXPECT_EQ(settings->m_strDataDir, folder + L"/Data");
        EXPECT_EQ(settings->m_strVideoFileName, L"/");
        EXPECT_EQ(settings->m_iVideoCapInterval, 5);
        EXPECT_EQ(settings->m_iDisplayRatio, 0);
        EXPECT_EQ(settings->m_bAutoThresh, 1);
        EXPECT_EQ(settings->m_iThreshhold, 128);
        EXPECT_EQ(settings->m_bCapSound, 1);
        EXPECT_EQ(settings->m_strIDCardEXE, L"/");
        EXPECT_EQ(settings->m_iMosiacType, 0);
        settings->m_strIDCardEXE = L"/media/card/";
    }
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
}

TEST_F(AppSettingsTest, SectionLineOnlyGetsTheKeysInReverseSaveOrder)
{
    WriteFile(MainFile(), "[AppConfig]\n");
    // One start and one exit with no change in between; the save alone fills in the keys.
    Load().reset();
    // A missing key is inserted directly under the section line and pushes the earlier ones down.
    // VideoFileName is saved first and so ends up last, while m_iMosiacType, saved last, stands at
    // the top.
    EXPECT_EQ(Contents(),
              " [AppConfig]\n"
              " m_iMosiacType=0\n"
              " m_strIDCardEXE=/\n"
              " m_bCapSound=1\n"
              " m_iThreshhold=128\n"
              " m_bAutoThresh=1\n"
              " m_iDisplayRatio=0\n"
              " VideoCapInterval=5\n"
              " VideoFileName=/\n");
}

TEST_F(AppSettingsTest, StoredValuesLoadAndOnlyTheChangedOneIsRewritten)
{
    WriteFile(MainFile(),
              "; kept\n"
              "[AppConfig]\n"
              "VideoFileName=/videos\n"
              "VideoCapInterval=9\n"
              "m_iDisplayRatio=2\n"
              "m_bAutoThresh=0\n"
              "m_iThreshhold=-40\n"
              "m_bCapSound=0\n"
              "m_strIDCardEXE=/media/card\n"
              "m_iMosiacType=3\n");
    {
        // The inner scope ends the object, and with it the save, before the file is compared
        // below.
        auto settings = Load();
        EXPECT_EQ(settings->m_strVideoFileName, L"/videos");
        EXPECT_EQ(settings->m_iVideoCapInterval, 9);
        EXPECT_EQ(settings->m_iDisplayRatio, 2);
        EXPECT_EQ(settings->m_bAutoThresh, 0);
        EXPECT_EQ(settings->m_iThreshhold, -40);
        EXPECT_EQ(settings->m_bCapSound, 0);
        // Handed on as it stands, without a trailing "/".
        EXPECT_EQ(settings->m_strIDCardEXE, L"/media/card");
        EXPECT_EQ(settings->m_iMosiacType, 3);
        settings->m_strIDCardEXE = L"/home/me/Pictures/";
    }
    // Every key was present, so each line keeps its place and no second copy appears. The leading
    // space is how the store writes a live entry; the comment line gets none.
    EXPECT_EQ(Contents(),
              "; kept\n"
              " [AppConfig]\n"
              " VideoFileName=/videos\n"
              " VideoCapInterval=9\n"
              " m_iDisplayRatio=2\n"
              " m_bAutoThresh=0\n"
              " m_iThreshhold=-40\n"
              " m_bCapSound=0\n"
              " m_strIDCardEXE=/home/me/Pictures/\n"
              " m_iMosiacType=3\n");
}

struct NumberCase {
    const char* name;
    std::string stored;  // the line's value
    int32_t loaded;
    std::string written;
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class NumberTest : public AppSettingsTest, public testing::WithParamInterface<NumberCase> { };

TEST_P(NumberTest, LoadsAndWritesBack)
{
    WriteFile(MainFile(), "[AppConfig]\nVideoCapInterval=" + GetParam().stored + "\n");
    {
        auto settings = Load();
        EXPECT_EQ(settings->m_iVideoCapInterval, GetParam().loaded);
    }
    // The search takes in the line feeds on both sides, so a written "42" cannot pass for the
    // start of a longer number or for part of another key's line.
    EXPECT_NE(Contents().find("\n VideoCapInterval=" + GetParam().written + "\n"), std::string::npos)
        << Contents();
}

// The save writes the number that was loaded and not the stored text, so an untouched value is
// normalised too: "42 seconds" loads as 42 and comes back as "42". Values beyond 32 bits stop at
// the nearest limit.
const NumberCase kNumberCases[] = {
    {"Empty", "", 5, "5"},                         // empty counts as missing
    {"NotANumber", "abc", 0, "0"},                 // present but not numeric: 0, not the default
    {"Negative", "-7", -7, "-7"},
    {"PlusSign", "+3", 3, "3"},
    {"TrailingText", "42 seconds", 42, "42"},
    {"LeadingSpaceInTheValue", " 8", 8, "8"},      // the space after "=" is the value's
    {"LeadingVerticalTab", "\v12", 12, "12"},      // atoi skips any white space
    {"SignAlone", "-", 0, "0"},
    {"Hexadecimal", "0x10", 0, "0"},
    {"TooLarge", "99999999999", INT32_MAX, "2147483647"},
    {"TooSmall", "-99999999999", INT32_MIN, "-2147483648"},
};

INSTANTIATE_TEST_SUITE_P(Values, NumberTest, testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, EmptyFoldersLoadAsRoot)
{
    // An empty folder gives the same "/" as a missing key does.
    WriteFile(MainFile(), "[AppConfig]\nVideoFileName=\nm_strIDCardEXE=\n");
    auto settings = Load();
    EXPECT_EQ(settings->m_strVideoFileName, L"/");
    EXPECT_EQ(settings->m_strIDCardEXE, L"/");
}

TEST_F(AppSettingsTest, KeyInOtherLettersIsIgnoredAndTheRightOneInserted)
{
    WriteFile(MainFile(), "[AppConfig]\nvideocapinterval=9\n");
    {
        auto settings = Load();
        EXPECT_EQ(settings->m_iVideoCapInterval, 5);
    }
    const std::string contents = Contents();
    // The key in other letters stays in the file as a stranger's line; the right one goes in above
    // it, directly under the section line.
    EXPECT_LT(contents.find(" VideoCapInterval=5\n"), contents.find(" videocapinterval=9\n")) << contents;
}

TEST_F(AppSettingsTest, VideoFolderComesFromTheConfigFolder)
{
    WriteFile(m_dir / "config" / "config.ini", "[AppConfig]\nVideoDir=/srv/video\n");
    // The temporary settings object is gone at the end of this statement, so its save has already
    // run when the file is compared next.
    EXPECT_EQ(Load()->m_strVideoDir, L"/srv/video");
    // Unchanged to the byte: a rewrite by the store would at least have put a space before each
    // entry.
    EXPECT_EQ(ReadFile(m_dir / "config" / "config.ini"), "[AppConfig]\nVideoDir=/srv/video\n");
}

TEST_F(AppSettingsTest, SetupParaIsNeitherCreatedNorEmptied)
{
    WriteFile(MainFile(), "[AppConfig]\n");
    fs::create_directory(m_dir / "config");
    // The config folder exists by now, so a missing folder is not what keeps the file from
    // appearing.
    Load().reset();
    EXPECT_FALSE(fs::exists(m_dir / "config" / "SetupPara.ini"));

    WriteFile(m_dir / "config" / "SetupPara.ini", "written by another program\n");
    Load().reset();
    EXPECT_EQ(ReadFile(m_dir / "config" / "SetupPara.ini"), "written by another program\n");
}

TEST_F(AppSettingsTest, FolderThatTheFileCannotHoldIsNotWrittenTheRestIs)
{
    WriteFile(MainFile(), "[AppConfig]\nm_strIDCardEXE=/before/\n");
    {
        auto settings = Load();
        // A "[" anywhere in a line makes the store read it as a section, so this value is refused
        // and the old line stays. The refusal must not stop the keys saved after it, which
        // m_iMosiacType shows.
        settings->m_strIDCardEXE = L"/photos [2024]/";
        settings->m_iMosiacType = 4;
    }
    const std::string contents = Contents();
    EXPECT_NE(contents.find(" m_strIDCardEXE=/before/\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find(" m_iMosiacType=4\n"), std::string::npos) << contents;
    // A fresh load confirms that the old folder is still readable as a value and not just present
    // as text.
    EXPECT_EQ(Load()->m_strIDCardEXE, L"/before/");
}

// The whole program folder is used however long it is.
TEST_F(AppSettingsTest, LongProgramFolder)
{
    fs::path folder = m_dir.Path();
    // Grows by names of 50 characters because a single file name may not exceed 255 bytes on
    // common Linux file systems.
    while (folder.string().size() < 400)
        folder /= std::string(50, 'd');
    fs::create_directories(folder);
    WriteFile(folder / "configImage.ini", "[AppConfig]\nm_iMosiacType=6\n");
    const CAppSettings settings((folder / "vistaloom").string());
    EXPECT_EQ(settings.m_strAppDir, folder.wstring());
    EXPECT_EQ(settings.m_iMosiacType, 6);
}

// The files are found by the folder's own bytes, even where the locale cannot spell them.
TEST_F(AppSettingsTest, ProgramFolderThatTheLocaleCannotSpell)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const fs::path folder = m_dir / "caf\xe9";
    WriteFile(folder / "configImage.ini", "[AppConfig]\nm_iMosiacType=6\n");
    {
        CAppSettings settings((folder / "vistaloom").string());
        EXPECT_EQ(settings.m_iMosiacType, 6);
        // The folder is held as wide text, so the byte 0xE9 needs a wide form that ToMultiByte
        // turns back into that same byte.
        EXPECT_EQ(ToMultiByte(settings.m_strAppDir), folder.string());
        settings.m_iMosiacType = 7;
    }
    const std::string contents = ReadFile(folder / "configImage.ini").value_or("");
    EXPECT_NE(contents.find(" m_iMosiacType=7\n"), std::string::npos) << contents;
}

TEST_F(AppSettingsTest, FolderValuesUseTheLocaleCharacterSet)
{
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    WriteFile(MainFile(), "[AppConfig]\nm_strIDCardEXE=/home/j\xc3\xbcrgen/\n");
    {
        auto settings = Load();
        // In UTF-8 the bytes C3 BC are one character, U+00FC; a byte-by-byte reading would give
        // two.
        EXPECT_EQ(settings->m_strIDCardEXE, L"/home/j\u00fcrgen/");
        settings->m_strIDCardEXE = L"/home/\u00e5sa/";
    }
    // The locale goes back after the scope above has closed, since the save encodes the folder in
    // the locale of that moment. Switched earlier, the new folder would be saved under "C".
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(Contents().find(" m_strIDCardEXE=/home/\xc3\xa5sa/\n"), std::string::npos) << Contents();
}

// A folder whose name is not valid text in the locale's set is remembered byte for byte.
TEST_F(AppSettingsTest, FolderThatIsNotValidTextSurvivesARun)
{
    const testing_support::ScopedLocale locale("C.UTF-8");
    if (!locale.Applied())
        GTEST_SKIP() << "no C.UTF-8 locale";
    WriteFile(MainFile(), "[AppConfig]\nm_strIDCardEXE=/media/caf\xe9/\n");
    {
        auto settings = Load();
        // 0xE9 followed by "/" is not a UTF-8 sequence, so a strict conversion would fail or lose
        // the byte here.
        EXPECT_EQ(ToMultiByte(settings->m_strIDCardEXE), "/media/caf\xe9/");
        // The bytes FF and FE occur nowhere in valid UTF-8, which tests the way from picker to
        // file with the same rule.
        settings->m_strIDCardEXE = FromMultiByte("/media/\xff\xfe/");
    }
    EXPECT_NE(Contents().find(" m_strIDCardEXE=/media/\xff\xfe/\n"), std::string::npos) << Contents();
}

// Start-up reads and parses each settings file once, not once per key, and the exit reads the
// main file once more and replaces it once.
TEST(AppSettingsFiles, EachFileIsReadOnceAtStartAndReplacedOnceAtExit)
{
    // The fake keeps files in a map and counts reads and replacements by path, which a real folder
    // could not show.
    testing_support::FakeFileStore store;
    store.m_files["/program/configImage.ini"] = "[AppConfig]\nm_iMosiacType=3\nVideoFileName=/v\n";
    store.m_files["/program/config/config.ini"] = "[AppConfig]\nVideoDir=/srv/video\n";
    {
        const CAppSettings settings("/program/vistaloom", store);
        EXPECT_EQ(settings.m_iMosiacType, 3);
        EXPECT_EQ(settings.m_strVideoFileName, L"/v");
        EXPECT_EQ(settings.m_strVideoDir, L"/srv/video");
        // Taken while the object is alive, so these are the start-up reads. Comparing the whole
        // map also catches a read of some other path.
        EXPECT_EQ(store.m_reads, (std::map<std::string, int>{{"/program/config/config.ini", 1},
                                                              {"/program/configImage.ini", 1}}));
    }
    EXPECT_EQ(store.m_reads["/program/configImage.ini"], 2);
    // All eight keys go into a single replacement; the six that the file lacked are part of it.
    EXPECT_EQ(store.m_replacements, (std::map<std::string, int>{{"/program/configImage.ini", 1}}));
    EXPECT_EQ(store.m_files.at("/program/config/config.ini"), "[AppConfig]\nVideoDir=/srv/video\n");
}

struct EditorCase {
    const char* name;
    std::string before;
    std::string after;  // once the run has changed the picker's folder
};

// GoogleTest finds this through the type's namespace and shows the row's name in place of a dump
// of the struct.
void PrintTo(const EditorCase& c, std::ostream* out)
{
    *out << c.name;
}

// In each row the six missing keys are inserted under the section line, the two present ones keep
// their place, and the inserted lines take the file's own line end. The byte-order mark stays the
// first thing in the file, ahead of the space before the section.
const EditorCase kEditorCases[] = {
    {"ByteOrderMark",
     "\xEF\xBB\xBF[AppConfig]\nm_iMosiacType=3\nm_strIDCardEXE=/a/\n",
     "\xEF\xBB\xBF [AppConfig]\n m_bCapSound=1\n m_iThreshhold=128\n m_bAutoThresh=1\n m_iDisplayRatio=0\n"
     " VideoCapInterval=5\n VideoFileName=/\n m_iMosiacType=3\n m_strIDCardEXE=/b/\n"},
    {"CarriageReturnsAlone",
     "; mine\r[AppConfig]\rm_iMosiacType=3\rm_strIDCardEXE=/a/\rOther=kept\r",
     "; mine\r [AppConfig]\r m_bCapSound=1\r m_iThreshhold=128\r m_bAutoThresh=1\r m_iDisplayRatio=0\r"
     " VideoCapInterval=5\r VideoFileName=/\r m_iMosiacType=3\r m_strIDCardEXE=/b/\r Other=kept\r"},
    {"CarriageReturnLineFeeds",
     "[AppConfig]\r\nm_iMosiacType=3\r\nm_strIDCardEXE=/a/\r\n",
     " [AppConfig]\r\n m_bCapSound=1\r\n m_iThreshhold=128\r\n m_bAutoThresh=1\r\n m_iDisplayRatio=0\r\n"
     " VideoCapInterval=5\r\n VideoFileName=/\r\n m_iMosiacType=3\r\n m_strIDCardEXE=/b/\r\n"},
};

class EditorFileTest : public AppSettingsTest, public testing::WithParamInterface<EditorCase> { };

// Files from other editors load as their author meant and keep every line through a save.
TEST_P(EditorFileTest, LoadsAndKeepsEveryLine)
{
    WriteFile(MainFile(), GetParam().before);
    {
        auto settings = Load();
        EXPECT_EQ(settings->m_iMosiacType, 3);
        EXPECT_EQ(settings->m_strIDCardEXE, L"/a/");
        settings->m_strIDCardEXE = L"/b/";
    }
    EXPECT_EQ(Contents(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorFileTest, testing::ValuesIn(kEditorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
