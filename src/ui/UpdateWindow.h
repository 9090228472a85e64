#pragma once

#include "settings/UpdateReporter.h"

#include <QMessageBox>
#include <QPointer>



namespace tolvane {

// Says what an update check found, in a window of its own: up to date, a
// newer version with a button to its page, or why it could not check.
class UpdateWindow : public UpdateReporter {
public:
    void updateAvailable(const std::string& version, const std::string& page) override;
    void upToDate(const std::string& version) override;
    void checkFailed() override;

    // The window while it is open (for tests).
    QMessageBox* window() const { return window_; }

private:
    QMessageBox* present(const std::string& text, const std::string& informative);

    QPointer<QMessageBox> window_;
};

} // namespace tolvane
