#pragma once

#include <QIcon>
#include <QPixmap>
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

    // The tray icon for a panel of that shade, drawn at 1×, 1.5× and 2× so
    // that it stays on whole pixels at the scales desktops use.
    static constexpr std::string_view kTrayIconForDarkPanel = "tray-dark-panel";
    static constexpr std::string_view kTrayIconForLightPanel = "tray-light-panel";
    static constexpr qreal kTrayScales[] = {1.0, 1.5, 2.0};
    static QIcon trayIcon(bool darkPanel);
};

} // namespace tolvane
