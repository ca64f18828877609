// The start-up anchor: a bare Qt 6 dialog with two buttons, nothing else.
#include "bench/BareDialog.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QDialog dialog;
    FillBareDialog(dialog);
    dialog.show();
    return QApplication::exec();
}
