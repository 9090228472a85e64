#pragma once

#include <QAbstractButton>

#include <string>

namespace tolvane {

// A borderless button that is just a picture, and another picture while it is
// pressed. It takes the keyboard focus by Tab, shows a ring then, and answers
// Space, Return and Enter.
class ImageButton : public QAbstractButton {
public:
    ImageButton(std::string imageName, std::string pressedImageName, QWidget* parent = nullptr);

    // The picture shown at this moment.
    const std::string& shownImageName() const { return isDown() ? pressedImageName_ : imageName_; }
    // The modifier keys held at the last click, by the mouse or the keyboard.
    Qt::KeyboardModifiers clickModifiers() const { return clickModifiers_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::string imageName_;
    std::string pressedImageName_;
    Qt::KeyboardModifiers clickModifiers_;
};

} // namespace tolvane
