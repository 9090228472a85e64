/*
 * Creates a uniquely named folder with mkdtemp, which fills in the XXXXXX in place, and on
 * destruction removes it with all it holds, ignoring errors.
 */
#include "support/TemporaryDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace tolvane::test {

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped so that chmod never reaches a folder outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    // Errors land in ec, so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

} // namespace tolvane::test
