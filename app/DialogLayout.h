#pragma once

class QWidget;

// Marks `control` as the dialog control with template item id `id`.
void SetControlId(QWidget* control, int id);
// The child of `dialog` marked with `id`, or nullptr.
QWidget* FindControl(const QWidget* dialog, int id);

// Lays the live dialog's controls out again from template `templateId`: each item in order moves
// its control to the item's rectangle and gives buttons and static texts their template text,
// stopping at the first item whose control the dialog lacks. Returns how many controls moved.
int ApplyDialogTemplate(QWidget* dialog, int templateId);
