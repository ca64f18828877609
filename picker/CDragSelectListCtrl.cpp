/*
 * Sets the file list up as a flat, read-only table of whole rows and turns a pen band into the
 * range of rows it touches.
 */
#include "picker/CDragSelectListCtrl.h"

#include <QHeaderView>

CDragSelectListCtrl::CDragSelectListCtrl(QWidget* parent) : PenSelectView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // RowsInPenBand measures the first row only, so the heights must stay equal.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setSortingEnabled(false);
}

RowRange CDragSelectListCtrl::RowsInPenBand(const handheld::PixelRect& band) const
{
    const QAbstractItemModel* rows = model();
    const int rowCount = rows ? rows->rowCount(rootIndex()) : 0;
    if (rowCount <= 0)
        return {};
    const QRect firstRow = visualRect(rows->index(0, 0, rootIndex()));
    // Scrolled 30 pixels to the right, the rows start at x = -30.
    const int rowLeft = -horizontalOffset();
    return RowsInBand(band, firstRow.top(), firstRow.height(), rowCount, rowLeft, rowLeft + header()->length());
}
