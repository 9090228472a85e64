#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QProgressBar;
class QPushButton;

namespace tolvane {

class Label;

// The content of the window that waits for a library's share: what it waits
// for, a progress bar that cannot tell how long, and Cancel.
class WaitingViewController : public QWidget {
public:
    static constexpr int kWidth = 380;
    static constexpr int kInset = 16;
    static constexpr int kIconTextSpacing = 15;
    static constexpr int kStackSpacing = 12;
    static constexpr int kProgressHeight = 6;

    explicit WaitingViewController(const std::string& libraryName, QWidget* parent = nullptr);

    // Called when the user clicks Cancel.
    void setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

    Label* titleTextField() const { return titleTextField_; }
    QProgressBar* progressIndicatorView() const { return progressIndicatorView_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    Label* titleTextField_;
    QProgressBar* progressIndicatorView_;
    QPushButton* cancelButton_;
    std::function<void()> onCancel_;
};

} // namespace tolvane
