#include "picker/CThumbnailGrid.h"

#include "picker/FileListModel.h"

#include <QPixmap>

#include <algorithm>

namespace {

// Room around the picture and its name in a cell.
constexpr int kCellPadding = 8;
constexpr int kThumbnailEdge = 128;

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
}

void CThumbnailGrid::reset()
{
    QListView::reset();
    emit VisibleRowsChanged();
}

void CThumbnailGrid::resizeEvent(QResizeEvent* event)
{
    // Three cells across whatever width the grid has.
    const int cellWidth = std::max(1, viewport()->width() / kColumns);
    const int cellHeight = kThumbnailEdge + fontMetrics().height() + 2 * kCellPadding;
    if (gridSize() != QSize(cellWidth, cellHeight))
        setGridSize(QSize(cellWidth, cellHeight));
    QListView::resizeEvent(event);
    emit VisibleRowsChanged();
}

void CThumbnailGrid::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    emit VisibleRowsChanged();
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
