#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

namespace tolvane {

class ImageButton;
class Label;

// One library waiting to become free: its name, its full path as the tip,
// and a button that stops waiting. A double-click shows it in the file manager.
class FreeWatchRowView : public QWidget {
public:
    static constexpr int kHeight = 28;
    static constexpr int kInset = 8;
    // As wide as the recent rows' buttons, so that the buttons line up.
    static constexpr int kStopButtonSize = 24;
    static constexpr const char* kStopImage = "bt-stop-watch-off";
    static constexpr const char* kStopPressedImage = "bt-stop-watch-on";

    explicit FreeWatchRowView(std::filesystem::path library, QWidget* parent = nullptr);

    const std::filesystem::path& library() const { return library_; }
    Label* nameTextField() const { return nameTextField_; }
    ImageButton* stopButton() const { return stopButton_; }

    std::function<void(const std::filesystem::path&)> onStop;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::filesystem::path library_;
    Label* nameTextField_;
    ImageButton* stopButton_;
};

} // namespace tolvane
