#pragma once

#include "picker/PenSelectView.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

class FileListModel;
namespace thumbnails {
class ThumbnailService;
}

// The file pane's second view: the rows of the file list (a FileListModel) as a grid three
// columns wide, each file a picture (its thumbnail, else its icon) with its name under it. Taps and
// a pen drag select as in the list: the band selects every grid row it meets; a finger flicks it.
// While it is shown it asks the thumbnail service for the pictures on view first, then for those
// around them.
class CThumbnailGrid : public PenSelectView<QListView> {
    Q_OBJECT

public:
    static constexpr int kColumns = 3;

    explicit CThumbnailGrid(QWidget* parent = nullptr);

    // Rows of the model [first, end) on view, widened by `marginRows` grid rows above and below.
    RowRange VisibleRows(int marginRows = 0) const;
    void setModel(QAbstractItemModel* model) override;
    void reset() override;

signals:
    // The pen was lifted from the grid (a tap or the end of a drag).
    void Tapped();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The model rows in the grid rows that `band` (viewport coordinates) meets.
    RowRange RowsInPenBand(const handheld::PixelRect& band) const override;
    void PenLifted() override { emit Tapped(); }

private:
    // Other rows may be on view: asks again once the burst of scrolling, resizing or sorting ends.
    void ScheduleThumbnailRequest();
    void RequestThumbnails();
    void OnThumbnailReady(const QByteArray& path, const QImage& image);
    // Drops every thumbnail asked for and not yet come.
    void CancelThumbnails();

    FileListModel* m_pFiles = nullptr;
    thumbnails::ThumbnailService* m_pThumbnails = nullptr;  // made when the grid is first shown
    QHash<QByteArray, std::size_t> m_entryOfPath;  // asked for since the last cancel
    QSet<QByteArray> m_delivered;  // came since the last cancel
    bool m_bRequestPending = false;
};

// Paints a row's thumbnail (FileListModel::kThumbnailRole) in place of its icon when there is one.
class CThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
