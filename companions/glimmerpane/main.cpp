// Glimmerpane: shows the panorama that Quiltwise left beside this executable, or its reason when
// the last job failed, and the panoramas saved before it. No arguments.
#include "companions/glimmerpane/CViewerWindow.h"
#include "companions/glimmerpane/ViewerContent.h"

#include "companions/history/PanoramaHistoryFile.h"
#include "platform/ExecutablePath.h"
#include "platform/FileStore.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "");
    glimmerpane::CViewerWindow window(glimmerpane::ChooseContent(
        platform::RealFileStore(), platform::FolderOf(platform::ExecutablePath()), companions::PanoramaHistoryPath()));
    window.show();
    return application.exec();
}
