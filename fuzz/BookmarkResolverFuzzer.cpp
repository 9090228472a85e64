#include "platform/BookmarkResolver.h"
#include "platform/BookmarkWriter.h"

#include <cstdlib>
#include <span>
#include <string_view>

using tolvane::BookmarkResolver;

namespace {

// What the reader of recent libraries relies on: an absolute path made of
// plain names, never longer than the resolver's bound.
bool isPlainAbsolutePath(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.size() > BookmarkResolver::kMaxPathLength
        || path.find('\0') != std::string_view::npos)
        return false;
    if (path == "/")
        return true;
    path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> blob(data, size);
    const auto path = BookmarkResolver::resolve(blob);
    BookmarkResolver::volumePath(blob);
    if (!path.ok())
        return 0;
    if (!isPlainAbsolutePath(path.value()))
        std::abort();
    // Whatever resolves can be written again and reads back unchanged.
    const auto again = BookmarkResolver::resolve(tolvane::BookmarkWriter::bookmarkForPath(path.value()));
    if (!again.ok() || again.value() != path.value())
        std::abort();
    return 0;
}
