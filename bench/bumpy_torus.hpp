// Meshes to measure with: a bumpy torus, as a sculpted or scanned part comes
// out of a CAD exporter, with its triangles in no particular order and each
// starting at an arbitrary corner.
#pragma once

#include <lib3mf_implicit.hpp>

#include <cstdint>
#include <vector>

struct Mesh {
    std::vector<Lib3MF::sPosition> vertices;
    std::vector<Lib3MF::sTriangle> triangles;
};

// Exactly triangleCount triangles (at least 1), all wound outwards. The torus
// is closed when the count fills its grid, open where the count cuts it short.
// The same seed gives the same mesh with every standard library.
Mesh bumpyTorus(std::uint32_t triangleCount, std::uint64_t seed);
