// Glimmerpane: shows the panorama that Quiltwise left beside this executable, or its reason when
// the last job failed. No arguments.
#include "companions/glimmerpane/CViewerWindow.h"
#include "companions/glimmerpane/ViewerContent.h"

#include "platform/ExecutablePath.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "");
    const auto content = glimmerpane::ChooseContent(platform::FolderOf(platform::ExecutablePath()));
    glimmerpane::CViewerWindow window(content);
    window.show();
    return application.exec();
}
