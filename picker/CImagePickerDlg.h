#pragma once

#include "CHeaderDialog.h"
#include "FileList.h"
#include "FolderEnumeration.h"
#include "PickerIcons.h"

#include <QIcon>
#include <QList>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class CDragSelectListCtrl;
class CSortHeaderView;
class FileListModel;
class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The image picker: a folder tree above a sortable multi-select file list, split by a bar that
// the pen drags, and a command bar with OK, Cancel and the three views. The caller sets
// m_strFolder, runs it (exec) and on Accepted reads m_strFolder (the selected folder, beginning
// and ending with "/") and m_arrFileNames (the selected files' names in display order).
class CImagePickerDlg : public CHeaderDialog {
    Q_OBJECT

public:
    static constexpr int kDisplayScale = 2;
    // Command ids of the command bar.
    static constexpr int ID_PICK_OK = 32779;
    static constexpr int ID_PICK_CANCEL = 32780;
    static constexpr int ID_VIEW_SPLIT = 32774;
    static constexpr int ID_VIEW_FOLDERS = 32776;
    static constexpr int ID_VIEW_LIST = 59410;

    // Reads folders through `folders` (the real file system when null; not owned).
    explicit CImagePickerDlg(QWidget* parent = nullptr, platform::FolderEnumerator* folders = nullptr);
    ~CImagePickerDlg() override;

    // Refills the list with the files of `folder` followed directly by `pattern`, sorted as before.
    void FillFileList(const std::wstring& folder, const std::wstring& pattern);
    // Sorts the rows by m_nSortColumn, keeping their selection.
    void SortFileList();
    // A tap on header column `column` (from 0): sort by it, or reverse it when it is the sort.
    void OnHeaderItemClick(int column);
    // Runs a command-bar command; unknown ids do nothing.
    void OnCommand(int id);

    CDragSelectListCtrl* m_list = nullptr;
    QTreeWidget* m_tree = nullptr;
    std::vector<std::wstring> m_arrFileNames;
    QList<QIcon> m_imlSort;  // header marks: none, ascending, descending
    PickerIcons m_imlSystem;
    std::wstring m_strFolder;
    std::wstring m_strPattern = L"*";
    std::wstring m_strDatePicture;
    QRect m_rcTree;
    QRect m_rcList;
    int m_nViewMode = 0;  // 0 split, 1 folders only, 2 list only
    QToolBar* m_pCommandBar = nullptr;
    bool m_bFileSelected = false;
    FileListing m_entries;
    int m_nSortColumn = 1;
    bool m_bDragging = false;
    int m_nGrabOffset = 0;
    int m_nSplitPos = 130 * kDisplayScale;

    // The command bar's action for `id`, or null.
    QAction* CommandAction(int id) const;
    // The client area: the dialog without the command bar at its bottom.
    QRect ClientRect() const;
    // The folder path of a tree item; "" for none.
    std::wstring PathOfItem(const QTreeWidgetItem* item) const;

protected:
    bool OnInitDialog();
    void PaintExtras(QPainter& painter) override;
    void UpdateCommandStates();
    void UpdateSortMarks();
    int InsertSubfolders(const std::wstring& folderPath, const std::wstring& pattern, QTreeWidgetItem* parent,
                         const std::wstring& wanted = {}, QTreeWidgetItem** found = nullptr);
    bool OpenFolderItem(QTreeWidgetItem* item, const std::wstring& name, QTreeWidgetItem** found = nullptr);
    void WalkToStartFolder();
    void OnItemExpanding(QTreeWidgetItem* item);
    void OnSelChanged(QTreeWidgetItem* item);
    void OnListTapped();
    void OnPickOk();
    void OnViewSplit();
    void OnViewFolders();
    void OnViewList();
    void OnSize();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetViewMode(int mode);
    void CreateCommandBar();
    void LayOutCommandBar();
    void PlacePanes();
    void SetItemData(QTreeWidgetItem* item, int data);
    int ClampSplitPos(int pos) const;
    int SplitPos() const;

    std::unique_ptr<platform::FolderEnumerator> m_ownFolders;
    platform::FolderEnumerator& m_folders;
    platform::FolderEnumerator* m_pReads;  // m_folders, or a memo of them while the dialog opens
    bool m_bWalking = false;               // the start-folder walk is selecting folders
    CSortHeaderView* m_pHeader = nullptr;
    FileListModel* m_pListModel = nullptr;
    bool m_bInitialized = false;
};
