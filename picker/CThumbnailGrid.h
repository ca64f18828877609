#pragma once

#include "picker/PenSelectView.h"

#include <QListView>
#include <QStyledItemDelegate>

// The file pane's second view: the rows of the file list as a grid three columns wide, each file
// a picture (its thumbnail, else its icon) with its name under it. Taps and a pen drag select as
// in the list: the band selects every grid row it meets.
class CThumbnailGrid : public PenSelectView<QListView> {
    Q_OBJECT

public:
    static constexpr int kColumns = 3;

    explicit CThumbnailGrid(QWidget* parent = nullptr);

    // Rows of the model [first, end) on view, widened by `marginRows` grid rows above and below.
    RowRange VisibleRows(int marginRows = 0) const;
    void reset() override;

signals:
    // The pen was lifted from the grid (a tap or the end of a drag).
    void Tapped();
    // Other rows may be on view: the grid scrolled, changed its size or got new rows.
    void VisibleRowsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The model rows in the grid rows that `band` (viewport coordinates) meets.
    RowRange RowsInPenBand(const handheld::PixelRect& band) const override;
    void PenLifted() override { emit Tapped(); }
};

// Paints a row's thumbnail (FileListModel::kThumbnailRole) in place of its icon when there is one.
class CThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
