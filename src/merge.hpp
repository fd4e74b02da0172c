// Merging colour-named 3MF packages into one coloured model.
#pragma once

#include <lib3mf_implicit.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads input paths from standard input, one a line, and writes their meshes,
// coloured after their names, to outputPath. Returns the number of lines whose
// package could not be read or copied. A library error that is not about one
// input file leaves as Lib3MF::ELib3MFException, and nothing is written.
std::int32_t mergeModels(const char* outputPath);

// The exit status for a library error that ended the run: the low eight bits
// of its code, which the system keeps, or 1 when those would read as success.
int exitStatusOf(Lib3MF::Lib3MFResult errorCode);

// The per-file stage of one input line: reads the package and copies each of
// its mesh objects into `merged` as a component of `components`, coloured with
// the colour group `colorGroupID` unless that is -1.
void mergeFile(const std::string& line, std::int32_t colorGroupID, Lib3MF::CWrapper& wrapper,
               Lib3MF::CModel& merged, Lib3MF::CComponentsObject& components);

// What the colour written into an input name gives: four values, or the
// reason there is no colour.
struct NamedColor {
    enum class Problem { none, noBrackets, notFourValues, notANumber };
    Problem problem = Problem::none;
    std::array<float, 4> rgba{};  // linear red, green, blue, then alpha
};

NamedColor colorFromFilename(std::string_view line);

// Adds a colour group holding the line's colour to the merged model and
// returns its resource identifier, or notes on standard error why the line
// has no colour and returns -1.
std::int32_t colorGroupFromFilename(const std::string& line, const Lib3MF::PModel& merged,
                                    const Lib3MF::PWrapper& wrapper);

// The sRGB transfer function, from linear intensity.
float linearToSRGB(float linear);

// Turns a triangle, keeping its winding, so that its only smallest index comes first.
void rotate_indices(Lib3MF::sTriangle& triangle);

// Lexicographic order of triangles by their three indices.
struct triangleLess {
    bool operator()(Lib3MF::sTriangle a, Lib3MF::sTriangle b) const;
};

// Brings a mesh's triangle list into normal form: each triangle rotated, the
// list sorted by triangleLess.
void normalizeTriangles(std::vector<Lib3MF::sTriangle>& triangles);
