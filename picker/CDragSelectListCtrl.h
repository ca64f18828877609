#pragma once

#include "DragBand.h"

#include <QTreeView>

// The file list: a multi-select report view whose rows can also be selected by dragging the pen
// down over them (DragBand). A plain tap selects the tapped row alone; Ctrl and Shift add to it.
class CDragSelectListCtrl : public QTreeView {
    Q_OBJECT

public:
    explicit CDragSelectListCtrl(QWidget* parent = nullptr);

    const DragBand& Band() const { return m_rcBand; }

signals:
    // The pen was lifted from the rows (a tap or the end of a drag).
    void Tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void SelectRowsInBand();

    DragBand m_rcBand;
};
