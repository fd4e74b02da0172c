/*
 * Runs a program as a child process and collects what it did. Standard input comes from a file,
 * output and errors go to files in a private scratch directory, and the child runs in the
 * invocation's directory under an optional file size limit. run returns the exit status, both
 * streams, the peak memory and whether any input was read.
 */
#include "process.hpp"

#include "packages.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

namespace {

[[noreturn]] void execChild(const Invocation& invocation, int input, int output, int errors)
{
    if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0 ||
        chdir(invocation.directory.c_str()) != 0) {
        // Exit code 127 tells run's caller that setup or exec failed. _exit keeps the child from
        // running the parent's destructors, such as the one that removes the scratch directory.
        _exit(127);
    }
    if (invocation.fileSizeLimit) {
        const rlimit limit{static_cast<rlim_t>(*invocation.fileSizeLimit),
                           static_cast<rlim_t>(*invocation.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
    }
    std::vector<char*> argv;
    for (const std::string& argument : invocation.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // argv points into the invocation's strings, which stay alive until execv replaces the
    // process.
    argv.push_back(nullptr);
    execv(invocation.program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

Outcome run(const Invocation& invocation)
{
    TemporaryDirectory scratch;
    writeFile(scratch / "in", invocation.input);
    // The child shares these descriptions, so their offsets tell what it read.
    const int input = open((scratch / "in").c_str(), O_RDONLY);
    const int output = open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errors = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || errors < 0) {
        throw std::runtime_error("cannot set up the standard streams");
    }
    const pid_t child = fork();
    if (child == 0) {
        execChild(invocation, input, output, errors);
    }
    int status = 0;
    rusage usage{};
    // If fork failed, child is negative and nothing is waited for, so usage stays zero.
    const bool waited = child > 0 && wait4(child, &status, 0, &usage) == child;
    Outcome outcome;
    outcome.peakMemoryKiB = usage.ru_maxrss;
    // A nonzero offset on the shared input description means the child read at least one byte.
    outcome.inputRead = lseek(input, 0, SEEK_CUR) > 0;
    close(input);
    close(output);
    close(errors);
    if (!waited) {
        throw std::runtime_error("cannot run " + invocation.program);
    }
    // A child that was ended by a signal reports -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = readFile(scratch / "out");
    outcome.errors = readFile(scratch / "err");
    return outcome;
}

}  // namespace testing_support
