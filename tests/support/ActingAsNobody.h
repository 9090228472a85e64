#pragma once

namespace tolvane::test {

// While alive, every thread of a process running as root acts as the user
// nobody, so that file permissions stop it as they stop anyone else. A
// process that is not root is left as it is. Folders the test needs must be
// open to others (mode 0755) for nobody to reach them. Unlike a child made
// by runUnprivileged, this reaches the threads of the background pool, so
// work that the code under test hands to them runs unprivileged too.
class ActingAsNobody {
public:
    ActingAsNobody();
    ~ActingAsNobody();
    ActingAsNobody(const ActingAsNobody&) = delete;
    ActingAsNobody& operator=(const ActingAsNobody&) = delete;

    // False when root could not give up its rights; the test should skip then.
    bool ok() const { return ok_; }

private:
    bool wasRoot_ = false;
    bool ok_ = true;
};

} // namespace tolvane::test
