#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

class QPainter;

// A dialog built on a dialog template, with a title strip painted across its top: the title in
// bold dark blue over a black line. Subclasses paint more in PaintExtras.
class CHeaderDialog : public QDialog {
    Q_OBJECT

public:
    // Caption and font from dialog template `templateId`.
    CHeaderDialog(int templateId, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Called at the end of every paint, after the title strip; does nothing here.
    virtual void PaintExtras(QPainter& painter);

    QString m_strTitle;  // empty: no strip is painted
    int m_nHeaderHeight = 22;
    QFont m_fontHeader;
};
