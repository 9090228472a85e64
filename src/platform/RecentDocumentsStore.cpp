/*
 * Keeps a recent list with the most recent first: equal entries are dropped, url goes to the
 * front, and the tail is cut to maximum.
 */
#include "platform/RecentDocumentsStore.h"

#include <algorithm>

namespace tolvane {

void RecentDocumentsStore::putFirst(std::vector<std::filesystem::path>& urls, const std::filesystem::path& url,
                                    std::size_t maximum)
{
    std::erase(urls, url);
    urls.insert(urls.begin(), url);
    // With maximum 0 the list ends up empty, url included.
    if (urls.size() > maximum)
        urls.resize(maximum);
}

} // namespace tolvane
