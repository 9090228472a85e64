/*
 * Shows one recent library as a row. Its child widgets are created on first call of their getters;
 * setup calls each once to lay them out, and every later call returns the same instance. setUrl,
 * setHolder and setAnswering each store their part of the row's state and then rebuild the tooltip
 * from all of it through updateToolTip. Each action on the library's files goes through
 * whenAvailable, which runs it from FileUtilities::checkAvailabilityInBackground's callback. These
 * callbacks hold a QPointer to the cell: if the cell is gone by then, the library is still opened
 * or revealed, and only closing the popover is skipped.
 */
#include "ui/RecentTableCellView.h"

#include "base/Localized.h"
#include "files/FileUtilities.h"
#include "library/LibraryDocumentControllerBase.h"
#include "platform/Workspace.h"
#include "ui/DetachableWindow.h"
#include "ui/FocusRing.h"
#include "ui/HolderText.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/PlainToolTip.h"
#include "ui/LibraryIconView.h"
#include "ui/LibraryViewController.h"
#include "ui/LibraryWindowController.h"
#include "ui/Palette.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace tolvane {

RecentTableCellView::RecentTableCellView(QWidget* parent) : QWidget(parent)
{
    setup();
}

void RecentTableCellView::setup()
{
    // The name sits above the folder with no space between them.
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(nameTextField());
    text->addWidget(pathTextField());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(infoIconView());
    // Stretch 1 gives the text all spare width; the icon and buttons have fixed size policies.
    row->addLayout(text, 1);
    row->addWidget(fcpButton());
    row->addWidget(finderButton());

    // Shift stands in for Alt, which window managers keep for moving windows.
    QObject::connect(fcpButton(), &ImageButton::clicked, this, [this] {
        // The modifiers held during this click choose the action.
        if (fcpButton()->clickModifiers().testFlag(Qt::ShiftModifier))
            openWithOptions();
        else
            openInFinalCut();
    });
    QObject::connect(finderButton(), &ImageButton::clicked, this, [this] { revealInFileManager(); });
}

LibraryIconView* RecentTableCellView::infoIconView()
{
    // Created once, as a child of the cell; the constructor's setup call has created it before any
    // other caller asks.
    if (!infoIconView_) {
        infoIconView_ = new LibraryIconView(kIconOffsetFromTop, this);
        infoIconView_->setOpenState(LibraryOpenState::Closed);
        infoIconView_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    return infoIconView_;
}

Label* RecentTableCellView::nameTextField()
{
    if (!nameTextField_) {
        nameTextField_ = new Label(QString(), true, false, this);
        nameTextField_->setLineBreakMode(Label::LineBreakMode::TruncatingTail);
        nameTextField_->setHorizontalCompressionResistance(kTextCompressionResistance);
    }
    return nameTextField_;
}

Label* RecentTableCellView::pathTextField()
{
    if (!pathTextField_) {
        pathTextField_ = new Label(QString(), false, false, this);
        pathTextField_->setLineBreakMode(Label::LineBreakMode::TruncatingMiddle);
        pathTextField_->setHorizontalCompressionResistance(kTextCompressionResistance);
    }
    return pathTextField_;
}

ImageButton* RecentTableCellView::fcpButton()
{
    if (!fcpButton_)
        fcpButton_ = createButtonWithNamed("bt-fcpx", "list.open");
    return fcpButton_;
}

ImageButton* RecentTableCellView::finderButton()
{
    if (!finderButton_)
        finderButton_ = createButtonWithNamed("bt-finder", "list.reveal");
    return finderButton_;
}

ImageButton* RecentTableCellView::createButtonWithNamed(const char* name, const char* descriptionKey)
{
    auto* button = new ImageButton(name, name, this);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button's description comes from the localized table by key.
    FocusRing::describe(button, QString::fromStdString(Localized::text(descriptionKey)));
    return button;
}

std::string RecentTableCellView::folderText(const std::filesystem::path& url)
{
    // Example: "/Volumes/Media/Projects/Show.fcpbundle" gives "/Volumes/Media/Projects/", then
    // "Media/Projects/". A library at "/x.lib" has parent "/", which already ends in a slash.
    std::string folder = url.parent_path().string();
    if (!folder.ends_with('/'))
        folder += '/';
    const bool onVolume =
        folder.size() >= kVolumesPrefix.size()
        && std::equal(kVolumesPrefix.begin(), kVolumesPrefix.end(), folder.begin(), [](char a, char b) {
               // Case-insensitive, so "/volumes/" is stripped too. The cast to unsigned char keeps
               // std::tolower defined for bytes above 127.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
    return onVolume ? folder.substr(kVolumesPrefix.size()) : folder;
}

void RecentTableCellView::setUrl(const std::filesystem::path& url)
{
    url_ = url;
    // stem drops the extension.
    nameTextField()->setText(QString::fromStdString(url.stem().string()));
    pathTextField()->setText(QString::fromStdString(folderText(url)));
    updateToolTip();
}

void RecentTableCellView::setHolder(LibraryOpenState state, const std::optional<LibraryHolder>& holder)
{
    state_ = state;
    // A closed library keeps no holder, whatever is passed.
    holder_ = state == LibraryOpenState::Closed ? std::nullopt : holder;
    // The badge shows only for a library that is open and held by this machine.
    infoIconView()->setHeldHere(state == LibraryOpenState::Open && holder_
                                && holder_->kind == LibraryHolder::Kind::ThisMachine);
    updateToolTip();
}

void RecentTableCellView::updateToolTip()
{
    // Until setUrl there is no tooltip; setHolder and setAnswering only store their values.
    if (!url_)
        return;
    const std::string name = url_->stem().string();
    // The whole name and path, which the row may show shortened.
    QStringList lines{QString::fromStdString(name), QString::fromStdString(url_->string())};
    if (!answering_)
        lines << QString::fromStdString(Localized::format("list.notAnswering", {name}));
    if (holder_) {
        const auto held = HolderText::lines(state_, *holder_, name);
        lines << held.main << held.detail;
    }
    // Joined with line breaks, which PlainToolTip keeps.
    toolTipText_ = lines.join(QLatin1Char('\n'));
    PlainToolTip::set(this, toolTipText_);
}

void RecentTableCellView::setAnswering(bool answering)
{
    // Repeating the current value changes nothing, so the effect is not rebuilt.
    if (answering == answering_)
        return;
    answering_ = answering;
    if (answering) {
        infoIconView()->setGraphicsEffect(nullptr);
        nameTextField()->setTextColor(Palette::primaryText());
    } else {
        // setGraphicsEffect deletes any effect already installed, including when given nullptr, so
        // at most one fade exists.
        auto* faded = new QGraphicsOpacityEffect(infoIconView());
        faded->setOpacity(kNotAnsweringIconOpacity);
        infoIconView()->setGraphicsEffect(faded);
        nameTextField()->setTextColor(Palette::secondaryText());
    }
    updateToolTip();
}

void RecentTableCellView::whenAvailable(std::function<void(const std::filesystem::path&)> action)
{
    if (!url_)
        return;
    // The path is copied into the callback, so a later setUrl does not change which library the
    // action reaches.
    FileUtilities::checkAvailabilityInBackground(*url_, [url = *url_, action = std::move(action)] { action(url); });
}

void RecentTableCellView::openInFinalCut()
{
    // The QPointer becomes null if the cell is destroyed first; the library still opens and only
    // the popover close is skipped.
    QPointer<RecentTableCellView> self(this);
    whenAvailable([self](const std::filesystem::path& url) {
        if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController())
            controller->openDocumentWithContentsOfURL(url, true);
        if (self)
            self->closePopupIfAttached();
    });
}

void RecentTableCellView::openWithOptions()
{
    QPointer<RecentTableCellView> self(this);
    whenAvailable([self](const std::filesystem::path& url) {
        if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController())
            controller->openDocumentWithOptions(url);
        if (self)
            self->closePopupIfAttached();
    });
}

void RecentTableCellView::makeTemporaryCopy()
{
    QPointer<RecentTableCellView> self(this);
    whenAvailable([self](const std::filesystem::path& url) {
        if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController()) {
            // As a click on the dialog's copy area: the dialog shows the copy's progress.
            controller->openDocumentWithOptions(url, [](const std::shared_ptr<Document>& document, bool) {
                // A library open in Final Cut Pro here needs no copy: its dialog says so.
                auto* dialog = LibraryWindowController::contentOf(document);
                // A null dialog means the document has no library dialog, and nothing is copied.
                if (dialog && !dialog->bringsForward())
                    dialog->copyAction();
            });
        }
        if (self)
            self->closePopupIfAttached();
    });
}

void RecentTableCellView::revealInFileManager()
{
    QPointer<RecentTableCellView> self(this);
    whenAvailable([self](const std::filesystem::path& url) {
        // Unlike the open actions, this closes the popover before the file manager is asked.
        if (self)
            self->closePopupIfAttached();
        Workspace::shared()->revealInFileManager(url);
    });
}

void RecentTableCellView::copyPath()
{
    // Without a url the clipboard is left as it is.
    if (url_)
        QGuiApplication::clipboard()->setText(QString::fromStdString(url_->string()));
}

QMenu* RecentTableCellView::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowMenu"));
    QPointer<RecentTableCellView> self(this);
    // add captures menu by reference and is used only inside this function.
    auto add = [&](const char* name, const char* key, void (RecentTableCellView::*action)()) {
        QAction* entry = menu->addAction(QString::fromStdString(Localized::text(key)));
        entry->setObjectName(QString::fromLatin1(name));
        // The menu is the connection's context, so the connection ends with it. The menu may
        // belong to a widget other than the cell, so the action checks self first.
        QObject::connect(entry, &QAction::triggered, menu, [self, action] {
            if (self)
                (self->*action)();
        });
    };
    add("open", "list.menu.open", &RecentTableCellView::openInFinalCut);
    add("openWithOptions", "list.menu.openWithOptions", &RecentTableCellView::openWithOptions);
    add("makeCopy", "list.menu.makeCopy", &RecentTableCellView::makeTemporaryCopy);
    menu->addSeparator();
    add("reveal", "list.menu.reveal", &RecentTableCellView::revealInFileManager);
    add("copyPath", "list.menu.copyPath", &RecentTableCellView::copyPath);
    return menu;
}

void RecentTableCellView::showContextMenu(const QPoint& globalPosition)
{
    QMenu* menu = makeContextMenu(this);
    // The menu deletes itself when closed, and as the cell's child it also goes with the cell.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void RecentTableCellView::closePopupIfAttached()
{
    // window() is the row's top-level window. If that is not a DetachableWindow the cast gives
    // null and nothing happens.
    if (auto* popover = dynamic_cast<DetachableWindow*>(window()))
        popover->closeIfAttached();
}

} // namespace tolvane
