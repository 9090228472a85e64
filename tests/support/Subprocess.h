#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tolvane::test {

// A program run as a child process with its output kept, for tests that run
// Tolvane's executables. The child inherits the environment, plus any changes
// given. A child still running when the object dies is killed.
class Subprocess {
public:
    struct Options {
        // Variables set (or replaced) in the child's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // Descriptors handed to the child: {descriptor here, number in the child (3 or more)}.
        std::vector<std::pair<int, int>> descriptors;
    };

    struct Finished {
        int status = -1;  // the exit code, or 128 plus the signal that ended it
        std::string out;
        std::string err;
    };

    // Starts the program; throws when it cannot be started.
    Subprocess(const std::vector<std::string>& arguments, const Options& options);
    explicit Subprocess(const std::vector<std::string>& arguments) : Subprocess(arguments, Options{}) {}
    ~Subprocess();
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&&) = delete;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    // Runs the program to its end.
    static Finished run(const std::vector<std::string>& arguments, const Options& options = {});

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    void signal(int number) const;
    // Waits for the end and collects the output; call once.
    Finished wait();

    // An executable built in this build tree, e.g. "src/app/tolvane".
    static std::filesystem::path builtProgram(const std::string& relative);

private:
    pid_t pid_ = -1;
    int out_ = -1;  // memory files the child writes its output into
    int err_ = -1;
};

} // namespace tolvane::test
