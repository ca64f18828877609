#pragma once

#include "picker/DragBand.h"
#include "picker/TouchScrolling.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

// The pen behaviour that the file list and the thumbnail grid share: a plain tap selects the
// tapped row alone, Ctrl and Shift add to it, a tap on no row clears the selection, and dragging
// the pen down selects every row that the band meets. In a view that a finger flicks, a finger's
// drag scrolls and opens no band. `View` is the Qt item view it extends.
template <class View>
class PenSelectView : public View {
public:
    using View::View;

    const DragBand& Band() const { return m_rcBand; }

protected:
    // From now on a finger flicks the view instead of dragging a band.
    void FlickByFinger()
    {
        m_bFingerFlicks = true;
        FlickWithFinger(this);
    }

    // Model rows [first, end) that `band` (viewport coordinates) meets.
    virtual RowRange RowsInPenBand(const handheld::PixelRect& band) const = 0;
    // The pen was lifted from the view (a tap or the end of a drag).
    virtual void PenLifted() = 0;

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            const QRect client = this->viewport()->rect();
            if (!(m_bFingerFlicks && IsFromFinger(event)))
                m_rcBand.PenDown(event->position().toPoint().y(), client.left(), client.left() + client.width());
            // A plain tap on no row selects nothing, as on the handheld.
            if (IsPlain(event) && !this->indexAt(event->position().toPoint()).isValid())
                this->clearSelection();
        }
        View::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton)) {
            View::mouseMoveEvent(event);
            return;
        }
        // While the pen is down the band alone decides the selection: the view's own drag
        // selection and auto-scrolling stay out.
        const QRect client = this->viewport()->rect();
        if (m_rcBand.PenMove(event->position().toPoint().y(), client.left() + client.width()))
            SelectRowsInBand();
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool pen = event->button() == Qt::LeftButton;
        if (pen)
            m_rcBand.PenUp();
        View::mouseReleaseEvent(event);
        if (pen)
            PenLifted();
    }

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override
    {
        if (event && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove))
            return QItemSelectionModel::NoUpdate;
        // A plain tap selects the tapped row alone at once, already selected or not.
        if (event && event->type() == QEvent::MouseButtonPress && index.isValid() &&
            IsPlain(static_cast<const QMouseEvent*>(event)))
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        return View::selectionCommand(index, event) | QItemSelectionModel::Rows;
    }

private:
    static bool IsPlain(const QMouseEvent* event)
    {
        return !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    }

    void SelectRowsInBand()
    {
        QAbstractItemModel* rows = this->model();
        QItemSelectionModel* selection = this->selectionModel();
        if (!rows || !selection)
            return;
        const RowRange range = RowsInPenBand(m_rcBand.Rect());
        if (range.first >= range.end) {
            selection->clearSelection();
            return;
        }
        const QModelIndex root = this->rootIndex();
        const QItemSelection band(rows->index(range.first, 0, root),
                                  rows->index(range.end - 1, rows->columnCount(root) - 1, root));
        selection->select(band, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    DragBand m_rcBand;
    bool m_bFingerFlicks = false;
};
