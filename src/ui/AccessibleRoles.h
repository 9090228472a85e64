#pragma once

namespace tolvane {

// Tells screen readers what the interface's own controls are: rows of the
// recent and waiting lists are list items, the dialog's areas are buttons,
// a label that Tab reaches for its link is a link.
// Qt's own controls need nothing.
class AccessibleRoles {
public:
    // Idempotent; every such control calls it when made.
    static void install();
};

} // namespace tolvane
