#pragma once

#include "base/DisposeBag.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvane {

class ImageButton;
class Label;
class LibraryIconView;

// One recent library in the list: its icon with the open-state badge, its
// name and folder, and buttons that open it in Final Cut Pro or show it in
// the file manager.
class RecentTableCellView : public QWidget {
public:
    static constexpr std::string_view kVolumesPrefix = "/Volumes/";
    static constexpr int kIconOffsetFromTop = 6;
    static constexpr int kTextCompressionResistance = 250;
    // The icon of a library whose share does not answer, faded to this.
    static constexpr double kNotAnsweringIconOpacity = 0.4;

    explicit RecentTableCellView(QWidget* parent = nullptr);

    const std::optional<std::filesystem::path>& url() const { return url_; }
    // Fills the row from the library at `url`, without touching its files.
    void setUrl(const std::filesystem::path& url);
    // A library whose share does not answer keeps its last state, shown faded
    // with a tooltip that says why.
    bool isAnswering() const { return answering_; }
    void setAnswering(bool answering);

    LibraryIconView* infoIconView();
    Label* nameTextField();
    Label* pathTextField();
    ImageButton* fcpButton();
    ImageButton* finderButton();

    // Subscriptions that end with the cell.
    DisposeBag& disposeBag() { return disposeBag_; }

    // The folder shown for a library: its parent with a trailing slash, less
    // a leading "/Volumes/" in any case.
    static std::string folderText(const std::filesystem::path& url);

    void openInFinalCut();
    void revealInFileManager();
    void closePopupIfAttached();

private:
    void setup();
    ImageButton* createButtonWithNamed(const char* name);

    std::optional<std::filesystem::path> url_;
    bool answering_ = true;
    LibraryIconView* infoIconView_ = nullptr;
    Label* nameTextField_ = nullptr;
    Label* pathTextField_ = nullptr;
    ImageButton* fcpButton_ = nullptr;
    ImageButton* finderButton_ = nullptr;
    DisposeBag disposeBag_;
};

} // namespace tolvane
