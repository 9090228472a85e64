#pragma once

#include <QPointer>

class QMessageBox;

namespace tolvane {

// The application's About window: version, licence and support page. One at
// a time; showing it again brings the open one forward.
class AboutPanel {
public:
    static constexpr const char* kSupportAddress = "https://tolvane.io/support";
    static constexpr const char* kLicence = "GPL-3.0-or-later";

    static QMessageBox* show();
    // The window while it is open (for tests).
    static QMessageBox* current();
};

} // namespace tolvane
