// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tolvane {

// Qt's own texts (the buttons of message boxes and file dialogs) in the
// language of Tolvane's table, so that a dialog speaks one language.
class QtTranslations {
public:
    // Installs Qt's translations into the running application; answers
    // whether there were any for that language.
    static bool install();
};

} // namespace tolvane
