/*
 * Runs a program with fork and execve, with a chosen environment and descriptors, and catches its
 * standard output and error in two memory files that wait reads back once the child has ended.
 * Every array is built before fork, so the child only places descriptors and execs. The destructor
 * kills and reaps a child still running, then closes the memory files.
 */
#include "support/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane::test {

namespace {

// Descriptors are moved out of the way of the small numbers the child asks
// for before they are placed, so that no placement overwrites another's source.
constexpr int kHighDescriptors = 100;

// The seek is needed because the child's writes moved the offset this descriptor shares with the
// child to the end; interrupted reads are retried.
std::string readAll(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes)
{
    // The map lets a change replace an inherited variable and hands entries back sorted by name.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes)
        variables[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers point into texts, and the closing null pointer ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

Subprocess::Subprocess(const std::vector<std::string>& arguments, const Options& options)
{
    if (arguments.empty())
        throw std::invalid_argument("no program to run");
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = environmentWith(options.environment);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    out_ = ::memfd_create("stdout", MFD_CLOEXEC);
    err_ = ::memfd_create("stderr", MFD_CLOEXEC);
    std::vector<std::pair<int, int>> placements;
    // Copies go to 100 or above first: with {4, 3} and {3, 4}, placing 4 on 3 would overwrite the
    // second placement's source before it is read.
    for (const auto& [source, target] : options.descriptors)
        placements.emplace_back(::fcntl(source, F_DUPFD_CLOEXEC, kHighDescriptors), target);
    auto closePlacements = [&] {
        for (const auto& placement : placements)
            ::close(placement.first);
    };

    // Only async-signal-safe calls between fork and exec.
    pid_ = ::fork();
    // dup2 clears close-on-exec on each copy, so only the placed descriptors survive execve; if
    // execve returns, the child ends with 127.
    if (pid_ == 0) {
        ::dup2(out_, STDOUT_FILENO);
        ::dup2(err_, STDERR_FILENO);
        for (const auto& [source, target] : placements)
            ::dup2(source, target);
        ::execve(argv[0], argv.data(), envp.data());
        const char message[] = "cannot run the program\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    closePlacements();
    if (pid_ < 0)
        throw std::runtime_error(std::string("cannot start ") + arguments[0] + ": " + std::strerror(errno));
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)), err_(std::exchange(other.err_, -1))
{
}

Subprocess::~Subprocess()
{
    if (running()) {
        signal(SIGKILL);
        wait();
    }
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

Subprocess::Finished Subprocess::run(const std::vector<std::string>& arguments, const Options& options)
{
    return Subprocess(arguments, options).wait();
}

void Subprocess::signal(int number) const
{
    // After wait pid_ is -1, and kill(-1) would signal every process the caller may signal.
    if (pid_ > 0)
        ::kill(pid_, number);
}

Subprocess::Finished Subprocess::wait()
{
    Finished finished;
    // A second call answers status -1 and no output.
    if (pid_ <= 0)
        return finished;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    // A child ended by signal 9 reports 137; output is read only now, when the child can write no
    // more.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    finished.out = readAll(out_);
    finished.err = readAll(err_);
    return finished;
}

std::filesystem::path Subprocess::builtProgram(const std::string& relative)
{
    return std::filesystem::path(TOLVANE_BINARY_DIR) / relative;
}

} // namespace tolvane::test
