/*
 * Records each warning under a mutex, so a test reads a copied snapshot while other threads still
 * report.
 */
#include "support/RecordingAlerts.h"

namespace tolvane::test {

void RecordingAlerts::showWarning(const std::string& message, const std::string& informative)
{
    std::lock_guard lock(mutex_);
    warnings_.push_back({message, informative});
}

std::vector<RecordingAlerts::Warning> RecordingAlerts::warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

} // namespace tolvane::test
