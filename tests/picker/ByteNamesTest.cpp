// Folder and file names that are not valid text in the locale's character set: listed, walked to,
// picked, written to the job file and remembered as the picker's folder byte for byte.
#include "settings/CAppSettings.h"
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "app/JobFile.h"

#include "tests/picker/FakeFolders.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"
#include "handheld/TextEncoding.h"

#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Latin-1 bytes: each 0xE9 alone is not UTF-8.
const std::string kFolder = "caf\xe9";
// Neither 0xFF nor 0xFE occurs anywhere in UTF-8, so both bytes are undecodable whatever follows
// them.
const std::string kSubfolder = "\xff\xfe sub";
const std::string kFile = "p\xe9.jpg";

// Turns wide texts back into the locale's bytes, keeping order and count, so that expectations can
// be written as the raw bytes on disk.
std::vector<std::string> Bytes(const std::vector<std::wstring>& texts)
{
    std::vector<std::string> bytes;
    for (const std::wstring& text : texts)
        bytes.push_back(ToMultiByte(text));
    return bytes;
}

// Runs the picker on real files below a temporary folder that it sees as "/". Member order
// matters: m_pictures must exist before m_folders takes its path, and m_dialog comes last so that
// it is destroyed first, while the m_folders it points to still exists.
class ByteNamesTest : public testing::Test {
protected:
    ByteNamesTest()
        : m_folders(m_pictures.Path().string())
    {
        WriteFile(m_pictures / (kFolder + "/" + kFile), samples::EncodeJpeg(samples::Photo(48, 16)));
        WriteFile(m_pictures / (kFolder + "/b.jpg"), samples::EncodeJpeg(samples::Photo(32, 16)));
        fs::create_directories(m_pictures / (kFolder + "/" + kSubfolder));
        // The content is no picture; the tests check only that the name is listed.
        WriteFile(m_pictures / (kFolder + "/" + kSubfolder + "/\xfe.jpg"), "x");
    }

    void Open(const std::wstring& start)
    {
        m_dialog = std::make_unique<CImagePickerDlg>(nullptr, &m_folders);
        // Set before show(), so that the dialog already has its start folder when it first
        // appears.
        m_dialog->m_strFolder = start;
        m_dialog->show();
    }
    void TapRow(int row, Qt::KeyboardModifiers modifiers)
    {
        CDragSelectListCtrl* list = m_dialog->m_list;
        // visualRect gives viewport coordinates, so the click is sent to the viewport and not to
        // the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    // Reads column 0 from the top row down, so comparing the result checks the order as well as
    // the names.
    std::vector<std::string> ListNames() const
    {
        std::vector<std::wstring> names;
        QAbstractItemModel* model = m_dialog->m_list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.push_back(model->index(row, 0).data().toString().toStdWString());
        return Bytes(names);
    }

    testing_support::ScopedLocale m_locale{"C.UTF-8"};
    TempDir m_pictures;
    testing_support::CountingFolders m_folders;
    std::unique_ptr<CImagePickerDlg> m_dialog;
};

TEST_F(ByteNamesTest, StartFolderIsWalkedToAndItsFilesListed)
{
    ASSERT_TRUE(m_locale.Applied());
    Open(FromMultiByte("/" + kFolder + "/"));
    EXPECT_EQ(ToMultiByte(m_dialog->m_strFolder), "/" + kFolder + "/");
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"b.jpg", kFile}));
    QTreeWidgetItem* current = m_dialog->m_tree->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(ToMultiByte(current->text(0).toStdWString()), kFolder);
    // Only the subfolder becomes a child; the two pictures beside it belong to the list.
    ASSERT_EQ(current->childCount(), 1);
    EXPECT_EQ(ToMultiByte(current->child(0)->text(0).toStdWString()), kSubfolder);
    // Read by its own bytes.
    EXPECT_EQ(m_folders.reads.count("/" + kFolder + "/"), 1u);
}

TEST_F(ByteNamesTest, SubfolderPickedInTheTreeIsTheReturnedFolder)
{
    ASSERT_TRUE(m_locale.Applied());
    Open(FromMultiByte("/" + kFolder + "/"));
    QTreeWidgetItem* sub = m_dialog->m_tree->currentItem()->child(0);
    // The checks follow with no event processing between, so the folder and the list must be
    // updated during this call.
    m_dialog->m_tree->setCurrentItem(sub);
    EXPECT_EQ(ToMultiByte(m_dialog->m_strFolder), "/" + kFolder + "/" + kSubfolder + "/");
    EXPECT_EQ(ListNames(), std::vector<std::string>{"\xfe.jpg"});
}

// The whole way from the picker's OK to stitch.txt and configImage.ini.
TEST_F(ByteNamesTest, PickedNamesReachTheJobFileAndTheSettingsByteForByte)
{
    ASSERT_TRUE(m_locale.Applied());
    Open(FromMultiByte("/" + kFolder + "/"));
    TapRow(0, {});
    // Control adds row 1 to the selection made by the plain tap on row 0, so both names are
    // returned.
    TapRow(1, Qt::ControlModifier);
    m_dialog->CommandActions().pickOk->trigger();
    ASSERT_EQ(m_dialog->result(), QDialog::Accepted);
    ASSERT_EQ(Bytes(m_dialog->m_arrFileNames), (std::vector<std::string>{"b.jpg", kFile}));

    // The picker sees the pictures' folder as its root; the job's paths are the real ones.
    TempDir program;
    // m_strFolder starts and ends with a slash, so it joins the temporary path and the file names
    // without further separators.
    const std::wstring realFolder = FromMultiByte(m_pictures.Path().string()) + m_dialog->m_strFolder;
    StitchJob job;
    for (const std::wstring& name : m_dialog->m_arrFileNames)
        job.push_back(realFolder + name);
    ASSERT_TRUE(WriteJobFile(job, FromMultiByte(program.Path().string())));
    const std::string folder = m_pictures.Path().string() + "/" + kFolder + "/";
    EXPECT_EQ(ReadFile(program / "stitch.txt"),
              "2\r\n32\r\n" + folder + "b.jpg\r\n" + folder + kFile + "\r\n");

    WriteFile(program / "configImage.ini", "[AppConfig]\n");
    {
        // Nothing here saves explicitly: the value must be in the file once the block has
        // destroyed settings, because the file is read right after it.
        CAppSettings settings((program / "vistaloom").string());
        settings.m_strIDCardEXE = m_dialog->m_strFolder;
    }
    const std::string saved = ReadFile(program / "configImage.ini").value_or("");
    // The line breaks at both ends make this match a whole line, including the space before the
    // key.
    EXPECT_NE(saved.find("\n m_strIDCardEXE=/" + kFolder + "/\n"), std::string::npos) << saved;
    // A second settings object reads the value back from the file, which checks the decoding as
    // well as the writing.
    EXPECT_EQ(ToMultiByte(CAppSettings((program / "vistaloom").string()).m_strIDCardEXE),
              "/" + kFolder + "/");
}

}  // namespace
