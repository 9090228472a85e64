#include "ui/NamedImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

// The tray icon for light and dark panels at every size trays ask for: the
// drawing is scaled by a half step, so that only the play mark's slanted
// edges blend and every straight edge is sharp, and it fills about as much of
// the square as at its own size (16 of 22), never more than the square.
TEST(NamedImageTest, TheTrayIconIsCrispAtEachSizeForLightAndDarkPanels)
{
    for (bool dark : {false, true}) {
        for (int size : {16, 22, 24, 32, 33, 44, 48, 64}) {
            SCOPED_TRACE(std::string(dark ? "dark panel, " : "light panel, ") + std::to_string(size));
            const QImage image = NamedImage::trayImage(dark, size).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(size, size));
            QRect painted;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (qAlpha(image.pixel(x, y)) > 0)
                        painted |= QRect(x, y, 1, 1);
            ASSERT_FALSE(painted.isEmpty());
            EXPECT_EQ(painted.width(), painted.height());
            const double scale = painted.width() / 16.0;
            EXPECT_EQ(scale * 2, std::round(scale * 2)) << "scale " << scale;
            EXPECT_LE(std::abs(painted.width() - size * 16.0 / 22), 4.5) << painted.width();
            // The play mark's box, in the icon's 22 units from the drawing's corner (2, 4).
            const QRectF mark(painted.topLeft() + QPointF(4, 6.5) * scale, QSizeF(5.5, 7) * scale);
            int blended = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int alpha = qAlpha(image.pixel(x, y));
                    if (alpha > 0 && alpha < 255 && !mark.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)))
                        ++blended;
                }
            EXPECT_EQ(blended, 0);
            // Light on a dark panel, dark on a light one: the front case's lower left corner.
            const QColor body = image.pixelColor(painted.left() + 1, painted.bottom() - 1);
            EXPECT_EQ(body.lightness() > 128, dark);
        }
        // The icon for controls carries the renderings at the scales desktops use.
        const QList<QSize> sizes = NamedImage::trayIcon(dark).availableSizes();
        for (qreal scale : NamedImage::kTrayScales)
            EXPECT_TRUE(sizes.contains((QSizeF(22, 22) * scale).toSize())) << scale;
    }
}
