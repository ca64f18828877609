#include "picker/CThumbnailGrid.h"

#include "picker/FileListModel.h"
#include "thumbnails/ThumbnailService.h"

#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace {

// Room around the picture and its name in a cell.
constexpr int kCellPadding = 8;
constexpr int kThumbnailEdge = 128;
// Grid rows above and below those on view whose thumbnails are asked for after theirs.
constexpr int kThumbnailMarginRows = 2;

}  // namespace

CThumbnailGrid::CThumbnailGrid(QWidget* parent)
    : PenSelectView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(kThumbnailEdge, kThumbnailEdge));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The cells share the width left by the scroll bar; a bar that came and went would change
    // that width under them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new CThumbnailDelegate(this));
    FlickByFinger();
}

void CThumbnailGrid::setModel(QAbstractItemModel* model)
{
    if (m_pFiles)
        disconnect(m_pFiles, nullptr, this, nullptr);
    m_pFiles = qobject_cast<FileListModel*>(model);
    QListView::setModel(model);
    if (m_pFiles) {
        connect(m_pFiles, &QAbstractItemModel::layoutChanged, this, &CThumbnailGrid::ScheduleThumbnailRequest);
        // A model that goes first leaves nothing to ask for.
        connect(m_pFiles, &QObject::destroyed, this, [this] { m_pFiles = nullptr; });
    }
}

void CThumbnailGrid::reset()
{
    QListView::reset();
    // Thumbnails asked for the rows that went are not wanted any more.
    CancelThumbnails();
    ScheduleThumbnailRequest();
}

void CThumbnailGrid::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // The service starts with the first showing: a picker used without the grid starts none.
    if (!m_pThumbnails) {
        m_pThumbnails = new thumbnails::ThumbnailService({}, this);
        connect(m_pThumbnails, &thumbnails::ThumbnailService::thumbnailReady, this,
                &CThumbnailGrid::OnThumbnailReady);
    }
    ScheduleThumbnailRequest();
}

void CThumbnailGrid::hideEvent(QHideEvent* event)
{
    // Thumbnails are of no use while the grid is hidden.
    CancelThumbnails();
    QListView::hideEvent(event);
}

void CThumbnailGrid::ScheduleThumbnailRequest()
{
    // Scrolling, resizing and sorting come in bursts: one request after them is enough.
    if (m_bRequestPending)
        return;
    m_bRequestPending = true;
    QTimer::singleShot(0, this, [this] {
        m_bRequestPending = false;
        RequestThumbnails();
    });
}

void CThumbnailGrid::RequestThumbnails()
{
    if (!isVisible() || !m_pThumbnails || !m_pFiles)
        return;
    const RowRange onView = VisibleRows();
    const RowRange around = VisibleRows(kThumbnailMarginRows);
    QList<QByteArray> paths;
    auto want = [&](int row) {
        const std::size_t entry = m_pFiles->EntryOfRow(row);
        if (!m_pFiles->WantsThumbnail(entry))
            return;
        const QByteArray path = m_pFiles->PathOfEntry(entry);
        // Came once and let go for memory since: the service makes it again only when told.
        if (m_delivered.remove(path))
            m_pThumbnails->Forget(path);
        m_entryOfPath.insert(path, entry);
        paths.append(path);
    };
    for (int row = onView.first; row < onView.end; ++row)
        want(row);
    for (int row = onView.end; row < around.end; ++row)
        want(row);
    for (int row = around.first; row < onView.first; ++row)
        want(row);
    m_pThumbnails->Request(paths);
}

void CThumbnailGrid::OnThumbnailReady(const QByteArray& path, const QImage& image)
{
    const auto entry = m_entryOfPath.constFind(path);
    if (entry == m_entryOfPath.constEnd() || !m_pFiles)
        return;
    m_delivered.insert(path);
    m_pFiles->SetThumbnail(*entry, image);
}

void CThumbnailGrid::CancelThumbnails()
{
    if (m_pThumbnails)
        m_pThumbnails->CancelAll();
    m_entryOfPath.clear();
    m_delivered.clear();
}

void CThumbnailGrid::resizeEvent(QResizeEvent* event)
{
    // Three cells across whatever width the grid has.
    const int cellWidth = std::max(1, viewport()->width() / kColumns);
    const int cellHeight = kThumbnailEdge + fontMetrics().height() + 2 * kCellPadding;
    if (gridSize() != QSize(cellWidth, cellHeight))
        setGridSize(QSize(cellWidth, cellHeight));
    QListView::resizeEvent(event);
    ScheduleThumbnailRequest();
}

void CThumbnailGrid::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    ScheduleThumbnailRequest();
}

RowRange CThumbnailGrid::RowsInPenBand(const handheld::PixelRect& band) const
{
    const QAbstractItemModel* rows = model();
    const int rowCount = rows ? rows->rowCount(rootIndex()) : 0;
    const int cellHeight = gridSize().height();
    if (rowCount <= 0 || cellHeight <= 0)
        return {};
    // Cells lie in rows of kColumns from the first cell's top, one grid row per cell height.
    const int gridRows = (rowCount + kColumns - 1) / kColumns;
    const int firstTop = visualRect(rows->index(0, modelColumn(), rootIndex())).top();
    const RowRange lines = RowsInBand(band, firstTop, cellHeight, gridRows, 0, viewport()->width());
    if (lines.first >= lines.end)
        return {};
    return {lines.first * kColumns, std::min(rowCount, lines.end * kColumns)};
}

RowRange CThumbnailGrid::VisibleRows(int marginRows) const
{
    const int margin = marginRows * gridSize().height();
    return RowsInPenBand({0, -margin, viewport()->width(), viewport()->height() + margin});
}

void CThumbnailDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QPixmap thumbnail = index.data(FileListModel::kThumbnailRole).value<QPixmap>();
    if (!thumbnail.isNull()) {
        option->icon = QIcon(thumbnail);
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
}
