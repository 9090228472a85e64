#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSize>

#include <memory>
#include <string_view>

class QSvgRenderer;

namespace tolvane {

// The interface's pictures, by name: the SVG files of resources/images,
// compiled in. Drawn from the vector at the screen's pixel ratio, so they
// stay crisp on any display. Main thread only.
class NamedImage {
public:
    // Null when no image has that name.
    static std::shared_ptr<QSvgRenderer> renderer(std::string_view name);
    static bool exists(std::string_view name) { return renderer(name) != nullptr; }
    // The size the picture was drawn for, in device-independent pixels;
    // empty when there is no such image.
    static QSize size(std::string_view name);
    // The picture at its own size for a display of `devicePixelRatio`.
    static QPixmap pixmap(std::string_view name, qreal devicePixelRatio);
    // The picture at 1× and 2×, for controls that take icons.
    static QIcon icon(std::string_view name);

    // The tray icon for a panel of that shade. Its straight edges lie on even
    // units of its 22, so it stays on whole pixels at half-step scales.
    static constexpr std::string_view kTrayIconForDarkPanel = "tray-dark-panel";
    static constexpr std::string_view kTrayIconForLightPanel = "tray-light-panel";
    static constexpr qreal kTrayScales[] = {1.0, 1.5, 2.0};
    // The part of the tray icon's 22 × 22 units that its drawing covers.
    static constexpr QRectF kTrayIconPainted{2, 4, 16, 16};
    // A template image (its name ends so) is drawn in the shade that suits the
    // panel it sits on: the tray icon.
    static bool isTemplate(std::string_view name);
    // The tray icon `size` pixels square, at the half-step scale nearest to
    // its own proportion (at least 1×), on whole pixels, centred.
    static QImage trayImage(bool darkPanel, int size);
    // trayImage at 1×, 1.5× and 2×, the scales desktops use.
    static QIcon trayIcon(bool darkPanel);
};

} // namespace tolvane
