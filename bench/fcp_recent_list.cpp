// Writes Final Cut Pro's preference file with the given libraries as its
// recent list, first argument on top, replacing the file in one rename so that
// a watching Tolvane sees the whole list arrive at once.
//   fcp_recent_list PREFERENCES LIBRARY...

#include "platform/BookmarkWriter.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListWriter.h"

#include <cstdio>

using namespace tolvane;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fcp_recent_list PREFERENCES LIBRARY...\n");
        return 2;
    }
    PlistValue::Array bookmarks;
    for (int i = 2; i < argc; ++i)
        bookmarks.push_back(PlistValue::data(BookmarkWriter::bookmarkForPath(argv[i])));
    PlistValue::Dictionary preferences;
    preferences["FFRecentLibraries"] = PlistValue::array(std::move(bookmarks));
    const auto written = PropertyListWriter::writeAtomically(argv[1], PlistValue::dictionary(std::move(preferences)),
                                                             PropertyListWriter::Format::Binary);
    if (!written.ok()) {
        std::fprintf(stderr, "fcp_recent_list: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
