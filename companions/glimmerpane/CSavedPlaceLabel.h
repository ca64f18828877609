#pragma once

#include <QLabel>
#include <QString>

#include <string>

namespace glimmerpane {

// Where a panorama was saved, under the picture: its file name, and below it its folder shortened
// in the middle to fit the width. Plain text, made safe to show.
class CSavedPlaceLabel : public QLabel {
    Q_OBJECT

public:
    explicit CSavedPlaceLabel(QWidget* parent = nullptr);

    // The saved file's full path (file system bytes); "" hides the label.
    void SetPath(const std::string& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShortenToFit();

    QString m_name;
    QString m_folder;
};

}  // namespace glimmerpane
