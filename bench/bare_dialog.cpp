// The start-up anchor: a bare Qt 6 dialog with two buttons, nothing else.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QPushButton(QStringLiteral("Select Image")));
    layout->addWidget(new QPushButton(QStringLiteral("Close")));
    dialog.show();
    return QApplication::exec();
}
