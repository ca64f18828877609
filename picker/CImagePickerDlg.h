#pragma once

#include "picker/CFolderTree.h"
#include "picker/CHeaderDialog.h"
#include "platform/FolderEnumeration.h"
#include "picker/PaneLayout.h"

#include <QIcon>
#include <QList>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class CDragSelectListCtrl;
class CSortHeaderView;
class CThumbnailGrid;
class FileListing;
class FileListModel;
class QAction;
class QActionGroup;
class QToolBar;

// The image picker: a folder tree above a sortable multi-select file list, split by a bar that
// the pen drags, and a command bar with OK, Cancel, the three views and the thumbnails toggle,
// which shows the same files with the same selection as a grid of thumbnails. The caller sets
// m_strFolder, runs it (exec) and on Accepted reads m_strFolder (the selected folder, beginning
// and ending with "/") and m_arrFileNames (the selected files' names in display order).
class CImagePickerDlg : public CHeaderDialog {
    Q_OBJECT

public:
    static constexpr int kDisplayScale = 2;
    // Where the splitter bar's upper line starts, and the list's column widths.
    static constexpr int kStartSplitPos = 130 * kDisplayScale;
    static constexpr int kNameColumnWidth = 100 * kDisplayScale;
    static constexpr int kSizeColumnWidth = 60 * kDisplayScale;
    static constexpr int kDateColumnWidth = 60 * kDisplayScale;

    // The command bar's commands, in their order on the bar.
    struct Commands {
        QAction* pickOk = nullptr;
        QAction* pickCancel = nullptr;
        QAction* viewSplit = nullptr;  // the three views: one of them is checked
        QAction* viewFolders = nullptr;
        QAction* viewList = nullptr;
        QAction* viewThumbnails = nullptr;  // checked: the file pane shows the grid
    };

    // Reads folders through `folders` (the real file system when null; not owned).
    explicit CImagePickerDlg(QWidget* parent = nullptr, platform::FolderEnumerator* folders = nullptr);
    ~CImagePickerDlg() override;

    // Refills the list with the files of `folder` followed directly by `pattern`, sorted as before.
    void FillFileList(const std::wstring& folder, const std::wstring& pattern);
    // Sorts the rows by the list's sort, keeping their selection.
    void SortFileList();
    // A tap on header column `column` (from 0): sort by it ascending, or descending when it is the
    // sort ascending.
    void OnHeaderItemClick(int column);

    const Commands& CommandActions() const { return m_commands; }
    QToolBar* CommandBar() const { return m_pCommandBar; }
    // The client area: the dialog without the command bar at its bottom.
    QRect ClientRect() const;
    const FileListing& Listing() const;

    std::wstring m_strFolder;
    std::vector<std::wstring> m_arrFileNames;
    CDragSelectListCtrl* m_list = nullptr;
    CThumbnailGrid* m_grid = nullptr;  // the same rows and selection as m_list
    CFolderTree* m_tree = nullptr;

protected:
    bool OnInitDialog();
    void PaintExtras(QPainter& painter) override;
    void UpdateCommandStates();
    void UpdateSortMarks();
    void OnSelChanged(const std::wstring& folder);
    void OnListTapped();
    void OnPickOk();
    void OnViewSplit();
    void OnViewFolders();
    void OnViewList();
    void OnViewThumbnails(bool checked);
    void OnSize();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetViewMode(ViewMode mode);
    void CreateCommandBar();
    void LayOutCommandBar();
    // The split view's panes with the bar wanted at `splitPos`.
    PaneLayout SplitLayout(int splitPos) const;
    void PlacePanes();
    // The file pane that the thumbnails toggle chooses.
    QWidget* FilePane() const;

    std::unique_ptr<platform::FolderEnumerator> m_ownFolders;
    platform::FolderEnumerator& m_folders;
    platform::FolderEnumerator* m_pReads;  // m_folders, or a memo of them while the dialog opens
    bool m_bWalking = false;  // the start-folder walk is selecting folders

    QList<QIcon> m_imlSort;  // header marks: none, ascending, descending
    std::wstring m_strPattern = L"*";
    std::wstring m_strDatePicture;
    ViewMode m_nViewMode = ViewMode::Split;
    QToolBar* m_pCommandBar = nullptr;
    Commands m_commands;
    QActionGroup* m_pViewGroup = nullptr;
    bool m_bFileSelected = false;
    bool m_bDragging = false;
    int m_nGrabOffset = 0;
    int m_nSplitPos = kStartSplitPos;
    // The sort: 1 name, 2 size, 3 date, ascending; the negated number sorts descending.
    int m_nSortColumn = 1;

    bool m_bThumbnails = false;

    CSortHeaderView* m_pHeader = nullptr;
    FileListModel* m_pListModel = nullptr;
    bool m_bInitialized = false;
};
