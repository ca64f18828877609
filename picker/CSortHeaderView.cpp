/*
 * Draws a header whose sections can carry a small icon at their right edge. SetImageList supplies
 * the icons, SetItemImage picks one per section by index, and paintSection lays it over the
 * normally painted section.
 */
#include "picker/CSortHeaderView.h"

#include <QPainter>

#include <algorithm>

namespace {

// A mark is at most this tall and wide, this far in from the section's right edge.
constexpr int kMarkEdge = 16;
constexpr int kMarkRightMargin = 4;

}  // namespace

CSortHeaderView::CSortHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
}

void CSortHeaderView::SetImageList(const QList<QIcon>& images)
{
    m_images = images;
    viewport()->update();
}

void CSortHeaderView::SetItemImage(int section, int image)
{
    if (section < 0)
        return;
    // Sections skipped by the growth get -1, so they paint no mark.
    if (section >= m_itemImages.size())
        m_itemImages.resize(section + 1, -1);
    m_itemImages[section] = image;
    updateSection(section);
}

void CSortHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base class may change the painter's state; restoring it keeps the mark's drawing
    // independent of that.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    const int image = ItemImage(logicalIndex);
    if (image < 0 || image >= m_images.size() || m_images[image].isNull())
        return;
    const int side = std::min(kMarkEdge, rect.height());
    // A section 40 high gets a 16-pixel mark starting 12 below its top.
    const QRect place(rect.right() - side - kMarkRightMargin, rect.top() + (rect.height() - side) / 2, side, side);
    m_images[image].paint(painter, place);
}
