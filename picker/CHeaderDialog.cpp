/*
 * Takes caption and font from a dialog template, if it is found, and paints the title strip before
 * it hands the same painter to PaintExtras, so what a subclass draws lies over the strip.
 */
#include "picker/CHeaderDialog.h"

#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"

#include <QPainter>

CHeaderDialog::CHeaderDialog(int templateId, QWidget* parent) : QDialog(parent)
{
    if (const handheld::DialogTemplate* source = res::FindDialogTemplate(templateId))
        res::ApplyCaptionAndFont(this, *source);
    m_fontHeader.setFamily(QStringLiteral("Sans Serif"));
    m_fontHeader.setStyleHint(QFont::SansSerif);
    // A size in pixels, independent of the template's font.
    m_fontHeader.setPixelSize(11);
    m_fontHeader.setWeight(QFont::Bold);
}

void CHeaderDialog::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (!m_strTitle.isEmpty()) {
        const QFont previousFont = painter.font();
        const QPen previousPen = painter.pen();
        painter.setFont(m_fontHeader);
        painter.setPen(QColor(0, 0, 156));
        // With a header height of 22 the text is centred in rows 0 to 21, and the line below is
        // drawn at y = 22.
        painter.drawText(QRect(8, 0, width() - 8, m_nHeaderHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strTitle);
        painter.setFont(previousFont);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(0, m_nHeaderHeight, width(), m_nHeaderHeight);
        painter.setPen(previousPen);
    }
    // The default pen for the extras, as a fresh device context has.
    painter.setPen(QPen(Qt::black, 1));
    PaintExtras(painter);
}

void CHeaderDialog::PaintExtras(QPainter& /*painter*/) { }
