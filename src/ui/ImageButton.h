#pragma once

#include <QAbstractButton>

#include <string>

namespace tolvane {

// A borderless button that is just a picture, and another picture while it is pressed.
class ImageButton : public QAbstractButton {
public:
    ImageButton(std::string imageName, std::string pressedImageName, QWidget* parent = nullptr);

    // The picture shown at this moment.
    const std::string& shownImageName() const { return isDown() ? pressedImageName_ : imageName_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string imageName_;
    std::string pressedImageName_;
};

} // namespace tolvane
