#pragma once

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

// The anchor of start-up and first-paint figures: a bare Qt 6 dialog with two buttons, nothing else.
inline void FillBareDialog(QDialog& dialog)
{
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QPushButton(QStringLiteral("Select Image")));
    layout->addWidget(new QPushButton(QStringLiteral("Close")));
}
