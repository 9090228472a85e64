#pragma once

#include <QWidget>

#include <string>
#include <string_view>

namespace tolvane {

// A named image at its own size: the view is exactly as big as the picture.
class ImageView : public QWidget {
public:
    explicit ImageView(std::string_view imageName, QWidget* parent = nullptr);

    const std::string& imageName() const { return imageName_; }
    // Switches the picture and takes its size; a missing image leaves the view empty.
    void setImageName(std::string_view imageName);
    // Draws the picture `height` high instead, keeping its proportions.
    void scaleToHeight(int height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string imageName_;
    int height_ = 0;
};

} // namespace tolvane
