#pragma once

#include <QObject>
#include <QPointer>

namespace tolvane {

class ImageButton;

// The toolbar's button for opening a library: it asks for libraries and opens
// each through the shared document controller, as the file manager would.
class OpenButton {
public:
    OpenButton() = default;
    ~OpenButton();
    OpenButton(const OpenButton&) = delete;
    OpenButton& operator=(const OpenButton&) = delete;

    // Made on first use; whoever places it in a window owns it from then on.
    ImageButton* toolbarButton();

    // Asks for libraries and opens each; also what the empty list offers.
    static void openLibrary();

private:
    QPointer<ImageButton> toolbarButton_;
    QMetaObject::Connection clicks_;
};

} // namespace tolvane
