#pragma once

#include "picker/CHeaderDialog.h"
#include "platform/FolderEnumeration.h"
#include "picker/PaneLayout.h"
#include "picker/PickerIcons.h"

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSet>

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
class QTreeWidget;
class QTreeWidgetItem;
namespace thumbnails {
class ThumbnailService;
}

// The image picker: a folder tree above a sortable multi-select file list, split by a bar that
// the pen drags, and a command bar with OK, Cancel, the three views and the thumbnails toggle,
// which shows the same files with the same selection as a grid of thumbnails. The caller sets
// m_strFolder, runs it (exec) and on Accepted reads m_strFolder (the selected folder, beginning
// and ending with "/") and m_arrFileNames (the selected files' names in display order).
class CImagePickerDlg : public CHeaderDialog {
    Q_OBJECT

public:
    static constexpr int kDisplayScale = 2;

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
    // A tap on header column `column` (from 0): sort by it, or reverse it when it is the sort.
    void OnHeaderItemClick(int column);

    const Commands& CommandActions() const { return m_commands; }
    QToolBar* CommandBar() const { return m_pCommandBar; }
    // The client area: the dialog without the command bar at its bottom.
    QRect ClientRect() const;
    // The folder path of a tree item; "" for none.
    std::wstring PathOfItem(const QTreeWidgetItem* item) const;
    const FileListing& Listing() const;

    std::wstring m_strFolder;
    std::vector<std::wstring> m_arrFileNames;
    CDragSelectListCtrl* m_list = nullptr;
    CThumbnailGrid* m_grid = nullptr;  // the same rows and selection as m_list
    QTreeWidget* m_tree = nullptr;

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
    void OnViewThumbnails(bool checked);
    void OnThumbnailReady(const QByteArray& path, const QImage& image);
    void OnSize();
    void done(int result) override;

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
    void SetItemData(QTreeWidgetItem* item, int data);
    // The file pane that the thumbnails toggle chooses.
    QWidget* FilePane() const;
    // Asks for the thumbnails of the grid's rows on view first, then of those around them.
    void ScheduleThumbnailRequest();
    void RequestThumbnails();
    // Drops every thumbnail asked for and not yet come.
    void CancelThumbnails();

    std::unique_ptr<platform::FolderEnumerator> m_ownFolders;
    platform::FolderEnumerator& m_folders;
    platform::FolderEnumerator* m_pReads;  // m_folders, or a memo of them while the dialog opens
    bool m_bWalking = false;  // the start-folder walk is selecting folders

    QList<QIcon> m_imlSort;  // header marks: none, ascending, descending
    PickerIcons m_imlSystem;
    std::wstring m_strPattern = L"*";
    std::wstring m_strDatePicture;
    ViewMode m_nViewMode = ViewMode::Split;
    QToolBar* m_pCommandBar = nullptr;
    Commands m_commands;
    QActionGroup* m_pViewGroup = nullptr;
    bool m_bFileSelected = false;
    bool m_bDragging = false;
    int m_nGrabOffset = 0;
    int m_nSplitPos = 130 * kDisplayScale;

    bool m_bThumbnails = false;
    std::wstring m_strListFolder;  // the folder the list shows, which the thumbnails' paths start with
    thumbnails::ThumbnailService* m_pThumbnails = nullptr;  // made when the grid is first shown
    QHash<QByteArray, std::size_t> m_entryOfPath;  // asked for since the last cancel
    QSet<QByteArray> m_delivered;  // came since the last cancel
    bool m_bRequestPending = false;

    CSortHeaderView* m_pHeader = nullptr;
    FileListModel* m_pListModel = nullptr;
    bool m_bInitialized = false;
};
