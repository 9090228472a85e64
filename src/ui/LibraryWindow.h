#pragma once

#include <QWidget>

#include <functional>

namespace tolvane {

// The library dialog's window: titled and closable, not resizable, its
// background lighter while it is the active window. Escape does what its
// content says, as a Cancel would.
class LibraryWindow : public QWidget {
public:
    explicit LibraryWindow(QWidget* content);

    // Called when the user closed the window.
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    void setOnEscape(std::function<void()> onEscape) { onEscape_ = std::move(onEscape); }
    // Takes the size of its laid-out content; before the first show, the size is not known yet.
    void sizeToContent();
    // Hides the window without telling anyone and deletes it later: the
    // close may come from inside one of its own clicks.
    void dismiss();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyKeyState();

    std::function<void()> onClose_;
    std::function<void()> onEscape_;
};

} // namespace tolvane
