// The merge's pure steps: colour from a name, sRGB, triangle normal form.
#include "merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Lib3MF::sTriangle;
using Problem = NamedColor::Problem;

namespace {

using Triangles = std::vector<std::array<std::uint32_t, 3>>;

// Converts index triples to lib3mf triangles, and fromTriangles below converts back, so cases can
// be written as plain arrays.
std::vector<sTriangle> toTriangles(const Triangles& list)
{
    std::vector<sTriangle> triangles;
    for (const auto& t : list) {
        triangles.push_back({{t[0], t[1], t[2]}});
    }
    return triangles;
}

Triangles fromTriangles(const std::vector<sTriangle>& triangles)
{
    Triangles list;
    for (const sTriangle& t : triangles) {
        list.push_back({t.m_Indices[0], t.m_Indices[1], t.m_Indices[2]});
    }
    return list;
}

// Normalises a copy in place and returns it as plain triples.
Triangles normalized(const Triangles& list)
{
    std::vector<sTriangle> triangles = toTriangles(list);
    normalizeTriangles(triangles);
    return fromTriangles(triangles);
}

// Applies rotate_indices to one triangle and returns its new order.
std::array<std::uint32_t, 3> rotated(std::array<std::uint32_t, 3> t)
{
    sTriangle triangle{{t[0], t[1], t[2]}};
    rotate_indices(triangle);
    return {triangle.m_Indices[0], triangle.m_Indices[1], triangle.m_Indices[2]};
}

// These are 2^32 − 1 and 2^31, both negative if read as signed 32-bit values, so they show whether
// comparisons are unsigned.
constexpr std::uint32_t big = 4294967295u;
constexpr std::uint32_t half = 2147483648u;

}  // namespace

TEST(LinearToSRGB, WorkedValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Below the threshold the result is 12.92 times the input, so 0.001 gives 0.01292; above it
    // the power curve is used, so 0.5 gives 0.7354. Negatives take the linear branch, values above
    // 1 are not clamped, infinities pass through, and results are compared as exact floats.
    const struct {
        float linear;
        float srgb;
    } cases[] = {
        {0.0f, 0.0f},
        {0.001f, 0.0129200006f},
        {0.0031307998f, 0.0404499359f},  // the largest value of the linear branch
        {0.0031308f, 0.0404499099f},     // the float nearest the threshold lies above it
        {0.2f, 0.484529197f},
        {0.5f, 0.735356987f},
        {1.0f, 1.0f},
        {2.0f, 1.35325599f},
        {-0.5f, -6.46000004f},
        {inf, inf},
        {-inf, -inf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linearToSRGB(c.linear), c.srgb) << c.linear;
    }
    EXPECT_TRUE(std::isnan(linearToSRGB(std::numeric_limits<float>::quiet_NaN())));
}

TEST(RotateIndices, EveryPattern)
{
    // x < y < z, as in the rotation's table of cases.
    const std::uint32_t x = 1, y = 5, z = 9;
    // A single smallest index is rotated to the front and the cyclic order is kept, so {z, y, x}
    // becomes {x, z, y} and the winding survives. When the smallest value occurs twice the
    // triangle stays as it is, as with {y, x, x} and {7, 3, 3}.
    const struct {
        std::array<std::uint32_t, 3> triangle, result;
    } cases[] = {
        {{x, y, z}, {x, y, z}}, {{y, z, x}, {x, y, z}}, {{z, x, y}, {x, y, z}},
        {{x, z, y}, {x, z, y}}, {{z, y, x}, {x, z, y}}, {{y, x, z}, {x, z, y}},
        {{x, x, y}, {x, x, y}}, {{x, y, x}, {x, y, x}}, {{y, x, x}, {y, x, x}},
        {{y, y, x}, {x, y, y}}, {{y, x, y}, {x, y, y}}, {{x, y, y}, {x, y, y}},
        {{x, x, x}, {x, x, x}},
        {{5, 2, 9}, {2, 9, 5}}, {{5, 9, 2}, {2, 5, 9}},
        {{7, 3, 3}, {7, 3, 3}}, {{3, 7, 3}, {3, 7, 3}}, {{3, 3, 7}, {3, 3, 7}},
        {{7, 7, 3}, {3, 7, 7}}, {{7, 3, 7}, {3, 7, 7}},
        // Unsigned: these large values are never negative ones.
        {{big, 0, 1}, {0, 1, big}}, {{half, 1, 2}, {1, 2, half}}, {{0, big, half}, {0, big, half}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rotated(c.triangle), c.result)
            << c.triangle[0] << " " << c.triangle[1] << " " << c.triangle[2];
    }
}

TEST(TriangleLess, LexicographicAndUnsigned)
{
    // Triangles are compared by first, then second, then third index as unsigned values, so half
    // and big sort after small numbers, and equal triangles are not less.
    const triangleLess less;
    const auto t = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return sTriangle{{a, b, c}};
    };
    EXPECT_TRUE(less(t(1, 9, 9), t(2, 0, 0)));
    EXPECT_TRUE(less(t(3, 5, 8), t(3, 9, 4)));
    EXPECT_TRUE(less(t(1, 2, 3), t(1, 2, 4)));
    EXPECT_FALSE(less(t(1, 2, 3), t(1, 2, 3)));
    EXPECT_TRUE(less(t(0, 1, 2), t(half, 0, 0)));
    EXPECT_FALSE(less(t(big, 0, 0), t(1, 0, 0)));
}

TEST(NormalizeTriangles, Examples)
{
    // Each triangle is rotated, then the list is sorted with triangleLess. Duplicates are kept and
    // opposite windings stay distinct. {7, 3, 3} is not rotated, so it sorts last.
    const struct {
        const char* name;
        Triangles input, result;
    } cases[] = {
        {"empty", {}, {}},
        {"one triangle is only rotated", {{5, 2, 9}}, {{2, 9, 5}}},
        {"smallest first stays", {{2, 9, 5}, {2, 5, 9}}, {{2, 5, 9}, {2, 9, 5}}},
        {"third index decides", {{1, 2, 4}, {1, 2, 3}}, {{1, 2, 3}, {1, 2, 4}}},
        {"second before third", {{3, 9, 4}, {3, 5, 8}}, {{3, 5, 8}, {3, 9, 4}}},
        {"duplicates all remain", {{3, 1, 2}, {1, 2, 3}, {2, 3, 1}},
         {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
        {"windings stay apart", {{3, 2, 1}, {2, 3, 1}}, {{1, 2, 3}, {1, 3, 2}}},
        {"unsigned", {{big, 0, 1}, {half, 1, 2}, {0, 1, 2}},
         {{0, 1, 2}, {0, 1, big}, {1, 2, half}}},
        {"ties", {{7, 3, 3}, {3, 7, 3}, {3, 3, 7}, {5, 5, 5}},
         {{3, 3, 7}, {3, 7, 3}, {5, 5, 5}, {7, 3, 3}}},
        {"ties that rotate", {{7, 7, 3}, {7, 3, 7}}, {{3, 7, 7}, {3, 7, 7}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalized(c.input), c.result) << c.name;
        // Normalising a result again must change nothing.
        EXPECT_EQ(normalized(c.result), c.result) << c.name << ", normalised again";
    }
}

TEST(ColorFromFilename, Values)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The values between the brackets are split at commas and read with strtof. It accepts hex
    // floats, inf spellings, leading white space, text after the number and "1.", and out-of-range
    // values come back as strtof gives them.
    const struct {
        const char* line;
        std::array<float, 4> rgba;
    } cases[] = {
        {"[1, 0, 0.5, 0.9].3mf", {1, 0, 0.5f, 0.9f}},
        {"[ 1 , 0 , 0.5 , 0.9 ].3mf", {1, 0, 0.5f, 0.9f}},
        {"[1, 0, 0, 1] [0, 1, 0, 1].3mf", {1, 0, 0, 1}},
        {"/data/[0, 1, 0, 1]/part.3mf", {0, 1, 0, 1}},
        {"x]y[1, 0, 0.5, 0.9].3mf", {1, 0, 0.5f, 0.9f}},  // "]" first: the text runs to the end
        {"[2, -1, 0.5, 1.5].3mf", {2, -1, 0.5f, 1.5f}},
        {"[0x1p-1, inf, INFINITY, -Inf].3mf", {0.5f, inf, inf, -inf}},
        {"[\t\n1e0,+.5,5E-1 trailing,1.].3mf", {1, 0.5f, 0.5f, 1}},
        {"[1e39, -1e39, 1e-40, 1].3mf", {inf, -inf, 1e-40f, 1}},  // out of range, as strtof gives it
    };
    for (const auto& c : cases) {
        const NamedColor color = colorFromFilename(c.line);
        EXPECT_EQ(color.problem, Problem::none) << c.line;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(color.rgba[i], c.rgba[i]) << c.line << " value " << i;
        }
    }
    // NaN spellings count as numbers, not as a problem.
    const NamedColor withNaN = colorFromFilename("[nan, NAN(1), 0, 1]");
    EXPECT_EQ(withNaN.problem, Problem::none);
    EXPECT_TRUE(std::isnan(withNaN.rgba[0]) && std::isnan(withNaN.rgba[1]));
}

TEST(ColorFromFilename, Problems)
{
    // An empty field, such as the only field of "[]" or the one after a trailing comma, is not a
    // number, and it is reported even when the count is also wrong. A list separated only by
    // spaces is one field. The first bracket pair decides, so "[2024]" fails. The NUL string is
    // built with its length so the NUL stays inside the field.
    const struct {
        std::string line;
        Problem problem;
    } cases[] = {
        {"", Problem::noBrackets},
        {"[1, 0, 0, 1.3mf", Problem::noBrackets},
        {"1, 0, 0, 1].3mf", Problem::noBrackets},
        {"plain.3mf", Problem::noBrackets},
        {"[1, 0, 0.5].3mf", Problem::notFourValues},
        {"[1, 0, 0.5, 0.9, 1].3mf", Problem::notFourValues},
        {"[1 0 0.5 0.9].3mf", Problem::notFourValues},
        {"/data/[2024]/[0, 0, 1, 1].3mf", Problem::notFourValues},
        {"x]y[1, 0].3mf", Problem::notFourValues},
        {"[].3mf", Problem::notANumber},
        {"[1,,0,1].3mf", Problem::notANumber},
        {"[1, 0, 0.5, 0.9,].3mf", Problem::notANumber},
        {"[red, 0, 0, 1].3mf", Problem::notANumber},
        {"[1, 0, 0, -].3mf", Problem::notANumber},
        {"[1, 0, 0, 0x].3mf", Problem::none},  // strtof reads the 0 of "0x"
        {std::string("[1, 0, 0, \0 1].3mf", 18), Problem::notANumber},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorFromFilename(c.line).problem, c.problem) << c.line;
    }
}

TEST(ExitStatus, LowEightBitsButNeverSuccess)
{
    // The status is the low eight bits of the lib3mf code, so 3004 gives 188 and -1 gives 255,
    // except that 0 becomes 1 (256 and 512) and a failure never reads as success.
    const struct {
        Lib3MF::Lib3MFResult code;
        int status;
    } cases[] = {{5, 5}, {107, 107}, {3004, 188}, {256, 1}, {512, 1}, {255, 255}, {-1, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(exitStatusOf(c.code), c.status) << c.code;
    }
}
