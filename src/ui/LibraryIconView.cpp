/*
 * Places a library picture and two badge pictures as children at fixed positions and sizes the
 * widget around them. The open state picks which badge is visible; the other setters swap picture
 * names on the icon or the open badge.
 */
#include "ui/LibraryIconView.h"

#include "ui/ImageView.h"

namespace tolvane {

LibraryIconView::LibraryIconView(int offsetFromTop, QWidget* parent)
    : QWidget(parent), libraryImageView_(new ImageView("library")), openImageView_(new ImageView("picto-open")),
      maybeOpenImageView_(new ImageView("open-not-sure")), offsetFromTop_(offsetFromTop)
{
    setup();
}

void LibraryIconView::setup()
{
    // The pictures are created without a parent in the initializer list and adopted here, so they
    // are freed with this widget.
    for (auto* image : {libraryImageView_, openImageView_, maybeOpenImageView_})
        image->setParent(this);
    openImageView_->hide();
    maybeOpenImageView_->hide();

    // The icon sits at the right, the badge at the bottom left, overlapping it.
    const QSize icon = libraryImageView_->size();
    const QSize badge = openImageView_->size();
    libraryImageView_->move(kBadgeLeftOverhang, offsetFromTop_);
    // The badge starts kBadgeOverlap above the icon's bottom. With an offset of 0, an icon 32 high
    // and a badge 16 high, the badge sits at y 22 and the widget is 38 high.
    const QPoint badgeAt(0, offsetFromTop_ + icon.height() - kBadgeOverlap);
    openImageView_->move(badgeAt);
    // The uncertain badge takes exactly the open badge's place, since only one of them shows at a
    // time.
    maybeOpenImageView_->setGeometry(openImageView_->geometry());
    setFixedSize(icon.width() + kBadgeLeftOverhang, badgeAt.y() + badge.height());
}

void LibraryIconView::setIsTLVNCopy(bool isTLVNCopy)
{
    isTLVNCopy_ = isTLVNCopy;
    libraryImageView_->setImageName(isTLVNCopy ? "ephemeral" : "library");
}

void LibraryIconView::setOpenState(LibraryOpenState state)
{
    openState_ = state;
    // Closed shows neither badge; Open and Unsure each show exactly one.
    openImageView_->setVisible(state == LibraryOpenState::Open);
    maybeOpenImageView_->setVisible(state == LibraryOpenState::Unsure);
}

void LibraryIconView::setHeldHere(bool heldHere)
{
    heldHere_ = heldHere;
    // Only the open badge changes for a library held here; the uncertain badge keeps its picture.
    openImageView_->setImageName(heldHere ? "picto-open-here" : "picto-open");
}

} // namespace tolvane
