// Runs a program as a user would: arguments, standard input, a working directory.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct Invocation {
    Invocation(std::string program, std::vector<std::string> arguments, std::string input,
               std::string directory)
        : program(std::move(program)), arguments(std::move(arguments)), input(std::move(input)),
          directory(std::move(directory))
    {
    }

    std::string program;
    std::vector<std::string> arguments;  // the whole argument vector, program name included
    std::string input;                   // standard input
    std::string directory;               // working directory
    std::optional<long> fileSizeLimit;   // bytes any file may grow to, to make writes fail
};

struct Outcome {
    int status = -1;        // exit status, or -1 when killed by a signal
    std::string output;     // standard output
    std::string errors;     // standard error
    bool inputRead = false; // whether it read any of its standard input
    long peakMemoryKiB = 0; // largest resident set
};

Outcome run(const Invocation& invocation);

}  // namespace testing_support
