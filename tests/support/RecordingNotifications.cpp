/*
 * Keeps each notice and its handler at one shared index; answer() takes the handler out before
 * running it, so answering twice does nothing.
 */
#include "support/RecordingNotifications.h"

#include <utility>

namespace tolvane::test {

void RecordingNotifications::post(const Notice& notice, ActionHandler onAction)
{
    notices_.push_back(notice);
    handlers_.push_back(std::move(onAction));
}

void RecordingNotifications::answer(std::size_t index, const std::string& action)
{
    if (auto handler = std::exchange(handlers_.at(index), {}))
        handler(action);
}

} // namespace tolvane::test
