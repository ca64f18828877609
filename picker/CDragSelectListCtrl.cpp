#include "CDragSelectListCtrl.h"

#include <QHeaderView>
#include <QMouseEvent>

CDragSelectListCtrl::CDragSelectListCtrl(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setSortingEnabled(false);
}

void CDragSelectListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QRect client = viewport()->rect();
        m_rcBand.PenDown(event->position().toPoint().y(), client.left(), client.left() + client.width());
        // A plain tap below the rows selects nothing, as on the handheld.
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
        if (plain && !indexAt(event->position().toPoint()).isValid())
            clearSelection();
    }
    QTreeView::mousePressEvent(event);
}

void CDragSelectListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    // While the pen is down the band alone decides the selection: the view's own drag selection
    // and auto-scrolling stay out.
    const QRect client = viewport()->rect();
    if (m_rcBand.PenMove(event->position().toPoint().y(), client.left() + client.width()))
        SelectRowsInBand();
    event->accept();
}

void CDragSelectListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const bool pen = event->button() == Qt::LeftButton;
    if (pen)
        m_rcBand.PenUp();
    QTreeView::mouseReleaseEvent(event);
    if (pen)
        emit Tapped();
}

QItemSelectionModel::SelectionFlags CDragSelectListCtrl::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const
{
    if (event && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove))
        return QItemSelectionModel::NoUpdate;
    if (event && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // A plain tap selects the tapped row alone at once, already selected or not.
        if (index.isValid() && !(mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTreeView::selectionCommand(index, event);
}

void CDragSelectListCtrl::SelectRowsInBand()
{
    QAbstractItemModel* rows = model();
    QItemSelectionModel* selection = selectionModel();
    if (!rows || !selection)
        return;
    const int rowCount = rows->rowCount(rootIndex());
    RowRange range;
    if (rowCount > 0) {
        const QRect firstRow = visualRect(rows->index(0, 0, rootIndex()));
        const int rowLeft = -horizontalOffset();
        range = RowsInBand(m_rcBand.Rect(), firstRow.top(), firstRow.height(), rowCount, rowLeft,
                           rowLeft + header()->length());
    }
    if (range.first >= range.end) {
        selection->clearSelection();
        return;
    }
    const QItemSelection band(rows->index(range.first, 0, rootIndex()),
                              rows->index(range.end - 1, rows->columnCount(rootIndex()) - 1, rootIndex()));
    selection->select(band, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
