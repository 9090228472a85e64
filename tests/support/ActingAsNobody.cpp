#include "support/ActingAsNobody.h"

#include <unistd.h>

namespace tolvane::test {

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

// glibc applies seteuid to every thread of the process, the background pool's included.
ActingAsNobody::ActingAsNobody() : wasRoot_(::geteuid() == 0)
{
    if (wasRoot_)
        ok_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
}

ActingAsNobody::~ActingAsNobody()
{
    if (wasRoot_) {
        [[maybe_unused]] int ignored = ::seteuid(0);
        ignored = ::setegid(0);
    }
}

} // namespace tolvane::test
