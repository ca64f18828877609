/*
 * Links live widgets to dialog template items through a number kept as a dynamic property on each
 * widget, so controls must be tagged before a template is applied and can be laid out again from
 * another one later.
 */
#include "app/DialogLayout.h"

#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* kControlIdProperty = "dialogControlId";

}  // namespace

void SetControlId(QWidget* control, int id)
{
    control->setProperty(kControlIdProperty, id);
}

QWidget* FindControl(const QWidget* dialog, int id)
{
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kControlIdProperty);
        // An untagged child gives an invalid QVariant, whose toInt() is 0; without the validity
        // check it would pass for the control with id 0.
        if (value.isValid() && value.toInt() == id)
            return child;
    }
    return nullptr;
}

int ApplyDialogTemplate(QWidget* dialog, int templateId)
{
    const handheld::DialogTemplate* source = res::FindDialogTemplate(templateId);
    if (!source)
        return 0;
    int moved = 0;
    for (const handheld::DialogItem& item : source->items) {
        QWidget* control = FindControl(dialog, item.id);
        if (!control)
            break;
        control->setGeometry(res::ToQRect(handheld::ItemRect(item)));
        const QString text = res::ToQString(item.text);
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        ++moved;
    }
    return moved;
}
