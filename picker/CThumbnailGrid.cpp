#include "CThumbnailGrid.h"

#include "FileListModel.h"

#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>

namespace {

// Room around the picture and its name in a cell.
constexpr int kCellPadding = 8;
constexpr int kThumbnailEdge = 128;

}  // namespace

CThumbnailGrid::CThumbnailGrid(QWidget* parent)
    : QListView(parent)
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

RowRange CThumbnailGrid::RowsInBandOfGrid(const res::PixelRect& band) const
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
    return RowsInBandOfGrid({0, -margin, viewport()->width(), viewport()->height() + margin});
}

void CThumbnailGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QRect client = viewport()->rect();
        m_rcBand.PenDown(event->position().toPoint().y(), client.left(), client.left() + client.width());
        // A plain tap between or below the pictures selects nothing, as in the list.
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
        if (plain && !indexAt(event->position().toPoint()).isValid())
            clearSelection();
    }
    QListView::mousePressEvent(event);
}

void CThumbnailGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // While the pen is down the band alone decides the selection.
    const QRect client = viewport()->rect();
    if (m_rcBand.PenMove(event->position().toPoint().y(), client.left() + client.width()))
        SelectRowsInBand();
    event->accept();
}

void CThumbnailGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const bool pen = event->button() == Qt::LeftButton;
    if (pen)
        m_rcBand.PenUp();
    QListView::mouseReleaseEvent(event);
    if (pen)
        emit Tapped();
}

QItemSelectionModel::SelectionFlags CThumbnailGrid::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const
{
    if (event && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove))
        return QItemSelectionModel::NoUpdate;
    if (event && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (index.isValid() && !(mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QListView::selectionCommand(index, event) | QItemSelectionModel::Rows;
}

void CThumbnailGrid::SelectRowsInBand()
{
    QAbstractItemModel* rows = model();
    QItemSelectionModel* selection = selectionModel();
    if (!rows || !selection)
        return;
    const RowRange range = RowsInBandOfGrid(m_rcBand.Rect());
    if (range.first >= range.end) {
        selection->clearSelection();
        return;
    }
    const QItemSelection band(rows->index(range.first, 0, rootIndex()),
                              rows->index(range.end - 1, rows->columnCount(rootIndex()) - 1, rootIndex()));
    selection->select(band, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
