#pragma once

#include "picker/PenSelectView.h"

#include <QTreeView>

// The file list: a multi-select report view whose rows can also be selected by dragging the pen
// down over them (DragBand). A plain tap selects the tapped row alone; Ctrl and Shift add to it.
class CDragSelectListCtrl : public PenSelectView<QTreeView> {
    Q_OBJECT

public:
    explicit CDragSelectListCtrl(QWidget* parent = nullptr);

signals:
    // The pen was lifted from the rows (a tap or the end of a drag).
    void Tapped();

protected:
    RowRange RowsInPenBand(const handheld::PixelRect& band) const override;
    void PenLifted() override { emit Tapped(); }
};
