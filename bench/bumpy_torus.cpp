/*
 * Builds a repeatable benchmark mesh in four steps. gridFor sizes a grid of rings by segments that
 * holds at least the requested triangles, torusVertices puts one jittered point on a bumpy torus
 * for each grid cell, torusTriangles splits each cell into two triangles and cuts the list to the
 * count, and scramble shuffles and turns them. One Random feeds the vertices and then the
 * scramble, so the order of those calls in bumpyTorus fixes the draws; swapping them changes every
 * mesh a seed gives.
 */
#include "bumpy_torus.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

using Lib3MF::sPosition;
using Lib3MF::sTriangle;

namespace {

constexpr double pi = 3.14159265358979323846;

// Draws only from the engine's raw output: the standard fixes that sequence,
// while its distributions and std::shuffle differ between libraries.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}

    double between(double low, double high)
    {
        // The top 53 bits of the 64-bit output, scaled by 2^-53, fill a double's mantissa exactly,
        // so unit lies in [0, 1) and high itself is never returned.
        const double unit = static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
        return low + (high - low) * unit;
    }

    // bound must be nonzero; the callers pass i > 1 or 3.
    std::uint64_t below(std::uint64_t bound) { return m_engine() % bound; }

private:
    std::mt19937_64 m_engine;
};

struct Grid {
    std::uint32_t rings;     // around the torus's axis
    std::uint32_t segments;  // around its tube

    std::uint32_t vertex(std::uint32_t ring, std::uint32_t segment) const
    {
        // The modulo wraps ring + 1 and segment + 1 back to 0, so the last row and column of cells
        // join the first and close the torus; with 3 rings, vertex(3, s) is vertex(0, s).
        return (ring % rings) * segments + segment % segments;
    }
};

// About square, and just large enough for the count.
Grid gridFor(std::uint32_t triangleCount)
{
    // Example: 1,000,000 triangles give round(sqrt(500000)) = 707 rings; 500,000 quads need
    // ceil(500000 / 707) = 708 segments, so the grid holds 2 * 707 * 708 = 1,001,112 triangles. A
    // count of 1 still gets a 3 by 3 grid.
    const auto rings = std::max<std::uint32_t>(
        3, static_cast<std::uint32_t>(std::lround(std::sqrt(triangleCount / 2.0))));
    // Rounded up, so an odd count still gets a whole quad for its last triangle.
    const std::uint32_t quads = (triangleCount + 1) / 2;
    return {rings, std::max<std::uint32_t>(3, (quads + rings - 1) / rings)};
}

// Small random offsets keep every coordinate off round numbers, so each is
// written with all its digits, as measured geometry is.
std::vector<sPosition> torusVertices(const Grid& grid, Random& random)
{
    const double major = random.between(35, 60);
    const double tube = random.between(8, 15);
    const double centre[3] = {random.between(-100, 100), random.between(-100, 100),
                              random.between(0, 50)};
    std::vector<sPosition> vertices;
    vertices.reserve(std::size_t{grid.rings} * grid.segments);
    for (std::uint32_t ring = 0; ring < grid.rings; ++ring) {
        // The jitter is under half a step, so neighbouring rings never cross and the winding stays
        // outwards.
        const double u = 2 * pi * (ring + random.between(-0.2, 0.2)) / grid.rings;
        for (std::uint32_t segment = 0; segment < grid.segments; ++segment) {
            const double v = 2 * pi * (segment + random.between(-0.2, 0.2)) / grid.segments;
            // Up to 8% swelling of the tube in 7 by 5 lobes, plus 1% noise.
            const double bump = 1 + 0.08 * std::sin(7 * u) * std::cos(5 * v) +
                                random.between(-0.01, 0.01);
            const double radius = major + tube * bump * std::cos(v);
            vertices.push_back({{static_cast<float>(centre[0] + radius * std::cos(u)),
                                 static_cast<float>(centre[1] + radius * std::sin(u)),
                                 static_cast<float>(centre[2] + tube * bump * std::sin(v))}});
        }
    }
    return vertices;
}

std::vector<sTriangle> torusTriangles(const Grid& grid, std::uint32_t triangleCount)
{
    std::vector<sTriangle> triangles;
    triangles.reserve(std::size_t{2} * grid.rings * grid.segments);
    for (std::uint32_t ring = 0; ring < grid.rings; ++ring) {
        for (std::uint32_t segment = 0; segment < grid.segments; ++segment) {
            const std::uint32_t a = grid.vertex(ring, segment);
            const std::uint32_t b = grid.vertex(ring + 1, segment);
            const std::uint32_t c = grid.vertex(ring + 1, segment + 1);
            const std::uint32_t d = grid.vertex(ring, segment + 1);
            triangles.push_back({{a, b, c}});
            triangles.push_back({{a, c, d}});
        }
    }
    // Never grows the list, since the grid holds at least 2 * quads triangles; dropping the last
    // cells is what leaves the torus open.
    triangles.resize(triangleCount);
    return triangles;
}

// Fisher-Yates, and each triangle turned a random number of steps, which keeps its winding.
void scramble(std::vector<sTriangle>& triangles, Random& random)
{
    // Walks down from the end, swapping each slot with one drawn from [0, i), so every order is
    // reachable.
    for (std::size_t i = triangles.size(); i > 1; --i) {
        std::swap(triangles[i - 1], triangles[random.below(i)]);
    }
    for (sTriangle& triangle : triangles) {
        // Rotating by 0, 1 or 2 keeps the cyclic order of the corners, hence the winding.
        std::rotate(triangle.m_Indices, triangle.m_Indices + random.below(3),
                    triangle.m_Indices + 3);
    }
}

}  // namespace

Mesh bumpyTorus(std::uint32_t triangleCount, std::uint64_t seed)
{
    Random random(seed);
    const Grid grid = gridFor(std::max<std::uint32_t>(triangleCount, 1));
    // A braced initializer evaluates left to right, so the vertices take their draws before
    // scramble does.
    Mesh mesh{torusVertices(grid, random), torusTriangles(grid, triangleCount)};
    scramble(mesh.triangles, random);
    return mesh;
}
