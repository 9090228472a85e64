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

// The tray icon for light and dark panels, drawn on whole pixels at 1×, 1.5×
// and 2×: only the play mark's slanted edges blend; every straight edge is sharp.
TEST(NamedImageTest, TheTrayIconIsCrispAtEachScaleForLightAndDarkPanels)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark panel" : "light panel");
        const QIcon icon = NamedImage::trayIcon(dark);
        const QList<QSize> sizes = icon.availableSizes();
        for (qreal scale : NamedImage::kTrayScales) {
            const QSize wanted = (QSizeF(22, 22) * scale).toSize();
            ASSERT_TRUE(sizes.contains(wanted)) << wanted.width();
            const QImage image = icon.pixmap(QSize(22, 22), scale).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), wanted);
            // The play mark's box, in the icon's 22 units.
            const QRectF mark(QPointF(6, 10.5) * scale, QPointF(11.5, 17.5) * scale);
            int blended = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const int alpha = qAlpha(image.pixel(x, y));
                    if (alpha > 0 && alpha < 255 && !mark.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)))
                        ++blended;
                }
            }
            EXPECT_EQ(blended, 0) << "scale " << scale;
            // Light on a dark panel, dark on a light one.
            const QColor body = image.pixelColor(int(3 * scale), int(19 * scale));
            EXPECT_EQ(body.lightness() > 128, dark);
        }
    }
}
