#pragma once

#include <QHeaderView>
#include <QIcon>
#include <QList>

// The file list's header: each section may show an image of the header's image list on the right
// of its text.
class CSortHeaderView : public QHeaderView {
    Q_OBJECT

public:
    explicit CSortHeaderView(QWidget* parent = nullptr);

    // Gives the header its images; a header without images shows none.
    void SetImageList(const QList<QIcon>& images);
    bool HasImageList() const { return !m_images.isEmpty(); }
    // Shows image `image` on the right of section `section`'s text, or no image for -1.
    void SetItemImage(int section, int image);
    int ItemImage(int section) const { return section < m_itemImages.size() ? m_itemImages[section] : -1; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QList<QIcon> m_images;
    QList<int> m_itemImages;
};
