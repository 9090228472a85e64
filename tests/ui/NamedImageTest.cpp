#include "ui/NamedImage.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(NamedImageTest, FindsCompiledInImagesByNameAndDrawsThemAtThePixelRatio)
{
    for (const char* name : {"cancel", "library", "ephemeral", "fcpx", "open-in-off", "open-in-on", "copie-off",
                             "copie-on", "picto-alerte-white", "picto-open", "open-not-sure", "bt-open-off",
                             "bt-open-on"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(NamedImage::exists(name));
        const QSize size = NamedImage::size(name);
        EXPECT_FALSE(size.isEmpty());
        const QPixmap sharp = NamedImage::pixmap(name, 2.0);
        EXPECT_EQ(sharp.size(), size * 2);
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), size);
    }
}

TEST(NamedImageTest, AMissingImageIsEmptyNotAFailure)
{
    EXPECT_FALSE(NamedImage::exists("no-such-image"));
    EXPECT_TRUE(NamedImage::size("no-such-image").isEmpty());
    EXPECT_TRUE(NamedImage::pixmap("no-such-image", 1.0).isNull());
    EXPECT_TRUE(NamedImage::icon("no-such-image").isNull());
}
