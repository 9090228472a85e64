#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QPushButton;

namespace tolvane {

class Label;

// The content of the window that waits for a library's share: what it waits
// for, and Cancel. No progress bar: the dark style draws one that cannot tell
// how long as a full bar, which reads as done.
class WaitingViewController : public QWidget {
public:
    static constexpr int kWidth = 380;
    static constexpr int kInset = 16;
    static constexpr int kIconTextSpacing = 15;
    static constexpr int kStackSpacing = 12;

    explicit WaitingViewController(const std::string& libraryName, QWidget* parent = nullptr);

    // Called when the user clicks Cancel.
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

    Label* titleTextField() const { return titleTextField_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    Label* titleTextField_;
    QPushButton* cancelButton_;
    std::function<void()> onCancel_;
};

} // namespace tolvane
