#pragma once

#include "base/DisposeBag.h"
#include "probe/LibraryHolder.h"
#include "probe/LibraryOpenState.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

class QMenu;

namespace tolvane {

class ImageButton;
class Label;
class LibraryIconView;

// One recent library in the list: its icon with the open-state badge, its
// name and folder, and buttons that open it in Final Cut Pro or show it in
// the file manager. Its tooltip gives the whole name and path and who holds
// the library; its context menu offers every way to open it.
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
    // What the library's entry last found: its state and who holds it.
    void setHolder(LibraryOpenState state, const std::optional<LibraryHolder>& holder);
    // The tooltip as plain text.
    const QString& toolTipText() const { return toolTipText_; }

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
    // The library dialog whatever the library's state, as an Alt-click gives it.
    void openWithOptions();
    // The dialog, with its copy already started.
    void makeTemporaryCopy();
    void revealInFileManager();
    void copyPath();
    void closePopupIfAttached();

    // Open, Open with Options…, Make a Temporary Copy, Show in File Manager,
    // Copy Path; the caller owns the menu.
    QMenu* makeContextMenu(QWidget* parent);
    void showContextMenu(const QPoint& globalPosition);

private:
    void setup();
    ImageButton* createButtonWithNamed(const char* name, const char* descriptionKey);
    void updateToolTip();
    // Runs `action` with the library's path once the file system has said that it is there.
    void whenAvailable(std::function<void(const std::filesystem::path&)> action);

    std::optional<std::filesystem::path> url_;
    bool answering_ = true;
    LibraryOpenState state_ = LibraryOpenState::Closed;
    std::optional<LibraryHolder> holder_;
    QString toolTipText_;
    LibraryIconView* infoIconView_ = nullptr;
    Label* nameTextField_ = nullptr;
    Label* pathTextField_ = nullptr;
    ImageButton* fcpButton_ = nullptr;
    ImageButton* finderButton_ = nullptr;
    DisposeBag disposeBag_;
};

} // namespace tolvane
