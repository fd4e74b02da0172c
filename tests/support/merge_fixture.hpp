// Runs of the built tintmeld in a scratch directory, and what they leave there.
#pragma once

#include "lib3mf18.hpp"
#include "packages.hpp"
#include "process.hpp"

#include <gtest/gtest.h>

namespace testing_support {

extern const std::string tetraVertices;
// Shuffled, each starting at another corner; normalised they are tetraNormal.
extern const std::string tetraTriangles;
extern const std::vector<std::array<std::uint32_t, 3>> tetraNormal;

extern const std::string coloredName;
extern const std::string colored;  // that name's colour, in sRGB

// The report of a line whose file cannot be opened.
std::string notFound(const std::string& line);

// The merged meshes, checked to be exactly the parts of the one build item's components object.
std::vector<Object18> mergedMeshes(const Package18& package);

class MergeTest : public ::testing::Test {
protected:
    void TearDown() override;  // checks that no temporary file is left

    Outcome merge(const std::string& input, const std::string& output = "out.3mf");
    // tintmeld with this argument vector and standard input, in the scratch directory.
    Invocation tintmeld(std::vector<std::string> arguments, std::string input);
    void tetraPackage(const std::string& name, int meshes = 1);
    Package18 result();
    std::string resultXml();

    TemporaryDirectory directory;
};

}  // namespace testing_support
