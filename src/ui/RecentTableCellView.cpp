#include "ui/RecentTableCellView.h"

#include "base/Localized.h"
#include "files/FileUtilities.h"
#include "library/LibraryDocumentControllerBase.h"
#include "platform/Workspace.h"
#include "ui/DetachableWindow.h"
#include "ui/ImageButton.h"
#include "ui/Label.h"
#include "ui/LibraryIconView.h"
#include "ui/Palette.h"
#include "ui/PlainToolTip.h"

#include <QGraphicsOpacityEffect>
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
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(nameTextField());
    text->addWidget(pathTextField());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(infoIconView());
    row->addLayout(text, 1);
    row->addWidget(fcpButton());
    row->addWidget(finderButton());

    QObject::connect(fcpButton(), &ImageButton::clicked, this, [this] { openInFinalCut(); });
    QObject::connect(finderButton(), &ImageButton::clicked, this, [this] { revealInFileManager(); });
}

LibraryIconView* RecentTableCellView::infoIconView()
{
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
        fcpButton_ = createButtonWithNamed("bt-fcpx");
    return fcpButton_;
}

ImageButton* RecentTableCellView::finderButton()
{
    if (!finderButton_)
        finderButton_ = createButtonWithNamed("bt-finder");
    return finderButton_;
}

ImageButton* RecentTableCellView::createButtonWithNamed(const char* name)
{
    auto* button = new ImageButton(name, name, this);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

std::string RecentTableCellView::folderText(const std::filesystem::path& url)
{
    std::string folder = url.parent_path().string();
    if (!folder.ends_with('/'))
        folder += '/';
    const bool onVolume =
        folder.size() >= kVolumesPrefix.size()
        && std::equal(kVolumesPrefix.begin(), kVolumesPrefix.end(), folder.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
    return onVolume ? folder.substr(kVolumesPrefix.size()) : folder;
}

void RecentTableCellView::setUrl(const std::filesystem::path& url)
{
    url_ = url;
    nameTextField()->setText(QString::fromStdString(url.stem().string()));
    pathTextField()->setText(QString::fromStdString(folderText(url)));
}

void RecentTableCellView::setAnswering(bool answering)
{
    if (answering == answering_)
        return;
    answering_ = answering;
    if (answering) {
        infoIconView()->setGraphicsEffect(nullptr);
        nameTextField()->setTextColor(Palette::primaryText());
        PlainToolTip::set(this, QString());
        return;
    }
    auto* faded = new QGraphicsOpacityEffect(infoIconView());
    faded->setOpacity(kNotAnsweringIconOpacity);
    infoIconView()->setGraphicsEffect(faded);
    nameTextField()->setTextColor(Palette::secondaryText());
    const std::string name = url_ ? url_->stem().string() : std::string();
    PlainToolTip::set(this, QString::fromStdString(Localized::format("list.notAnswering", {name})));
}

void RecentTableCellView::openInFinalCut()
{
    if (!url_)
        return;
    QPointer<RecentTableCellView> self(this);
    FileUtilities::checkAvailabilityInBackground(*url_, [self, url = *url_] {
        if (auto* controller = LibraryDocumentControllerBase::sharedLibraryController())
            controller->openDocumentWithContentsOfURL(url, true);
        if (self)
            self->closePopupIfAttached();
    });
}

void RecentTableCellView::revealInFileManager()
{
    if (!url_)
        return;
    QPointer<RecentTableCellView> self(this);
    FileUtilities::checkAvailabilityInBackground(*url_, [self, url = *url_] {
        if (self)
            self->closePopupIfAttached();
        Workspace::shared()->revealInFileManager(url);
    });
}

void RecentTableCellView::closePopupIfAttached()
{
    if (auto* popover = dynamic_cast<DetachableWindow*>(window()))
        popover->closeIfAttached();
}

} // namespace tolvane
