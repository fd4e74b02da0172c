// tintmeld: merges colour-named 3MF packages, listed on standard input, into
// one multi-colour 3MF package.
#include "merge.hpp"

#include <iostream>

namespace {

// Status for an error that is not the 3MF library's, such as memory exhaustion.
constexpr int internalErrorStatus = 70;

void printUsage(const char* program)
{
    std::cerr << "Usage: " << program << " OUTPUT_FILE" << std::endl;
    std::cerr << "A list of filenames is read from stdin; these must be .3mf files." << std::endl;
    std::cerr << "After loading each file, its mesh gets assigned a color based on the filename; "
                 "and finally, all the"
              << std::endl;
    std::cerr << "meshes are merged into one model, which is saved as OUTPUT_FILE." << std::endl;
    std::cerr << "OUTPUT_FILE must not yet exist." << std::endl;
    std::cerr << "Example input line (filename): '[1, 0, 0.5, 0.9].3mf'." << std::endl;
    std::cerr << "This would result in a color assignment of r=1, g=0, b=0.5, alpha=0.9."
              << std::endl;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Exactly one argument is accepted, the output path; argv[0] can be absent when argc is 0,
    // hence the fallback name.
    if (argc != 2) {
        printUsage(argc > 0 ? argv[0] : "tintmeld");
        return 1;
    }
    try {
        // Skipped lines still let the output be written, but the run ends with status 1 so callers
        // can tell some inputs were lost.
        const std::int32_t skipped = mergeModels(argv[1]);
        if (skipped <= 0) {
            return 0;
        }
        std::cerr << "Warning: " << skipped << " input files were skipped!" << std::endl;
        return 1;
    } catch (const Lib3MF::ELib3MFException& error) {
        std::cerr << error.what() << std::endl;
        // A library error that stops the whole run becomes the exit status through exitStatusOf,
        // which keeps codes whose low byte is zero from reading as success.
        return exitStatusOf(error.getErrorCode());
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << std::endl;
        return internalErrorStatus;
    }
}
