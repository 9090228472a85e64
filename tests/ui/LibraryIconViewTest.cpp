/*
 * Checks LibraryIconView on its own: which badge shows for each open state, which icon image marks
 * a copy, and how the badge sits against the icon for the two top offsets the dialog uses.
 */
#include "ui/ImageView.h"
#include "ui/LibraryIconView.h"
#include "ui/NamedImage.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(LibraryIconViewTest, BadgesFollowTheOpenStateAndTheIconTheCopyMark)
{
    LibraryIconView view(0);
    // The pair is the open badge then the maybe-open badge; at most one shows at a time.
    auto badges = [&] { return std::pair(view.openImageView()->isVisibleTo(&view), view.maybeOpenImageView()->isVisibleTo(&view)); };
    EXPECT_EQ(view.libraryImageView()->imageName(), "library");
    EXPECT_EQ(badges(), std::pair(false, false));

    view.setOpenState(LibraryOpenState::Open);
    EXPECT_EQ(badges(), std::pair(true, false));
    view.setOpenState(LibraryOpenState::Unsure);
    EXPECT_EQ(badges(), std::pair(false, true));
    view.setOpenState(LibraryOpenState::Closed);
    EXPECT_EQ(badges(), std::pair(false, false));

    view.setIsTLVNCopy(true);
    EXPECT_EQ(view.libraryImageView()->imageName(), "ephemeral");
    view.setIsTLVNCopy(false);
    EXPECT_EQ(view.libraryImageView()->imageName(), "library");
}

TEST(LibraryIconViewTest, TheBadgeOverlapsTheIconsLowerLeftCornerWhateverTheOffset)
{
    const QSize icon = NamedImage::size("library");
    const QSize badge = NamedImage::size("picto-open");
    for (int offset : {0, 6}) {
        SCOPED_TRACE(offset);
        LibraryIconView view(offset);
        const QRect library = view.libraryImageView()->geometry();
        const QRect open = view.openImageView()->geometry();
        EXPECT_EQ(library.top(), offset);
        EXPECT_EQ(library.right(), view.rect().right());
        EXPECT_EQ(open.left(), 0);
        // The badge starts at the view's left edge, so the icon begins a fixed overhang to its
        // right.
        EXPECT_EQ(open.left(), library.left() - LibraryIconView::kBadgeLeftOverhang);
        EXPECT_EQ(open.top(), library.bottom() + 1 - LibraryIconView::kBadgeOverlap);
        EXPECT_EQ(open.bottom(), view.rect().bottom());
        EXPECT_EQ(view.maybeOpenImageView()->geometry(), open);
        // Since the icon ends at the view's right and the badge at its bottom, the size follows
        // from the overhang and overlap, which these numbers put at 5 and 10.
        EXPECT_EQ(view.size(), QSize(icon.width() + 5, offset + icon.height() - 10 + badge.height()));
    }
}
