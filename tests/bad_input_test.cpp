// Inputs from anywhere: half-downloaded files, wrong paths, noise. Each is
// reported and skipped, and everything around it is still merged.
#include "support/merge_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

using namespace testing_support;

namespace {

using BadInput = MergeTest;

// Merged after every bad line to show processing continues; its green colour is checked on the
// second mesh.
const std::string goodLast = "[0, 1, 0, 1] last.3mf";

// The exact standard-error text mergeModels prints for one failing line, with the library message
// as error.what() renders it.
std::string trouble(const std::string& line, const std::string& message)
{
    return "Trouble while processing '" + line + "': Lib3MF Error 5 (" + message +
           ")\nWill skip this file/color, and proceed anyway.\n";
}

// A model with object 1 built from the given vertex and triangle text, plus one build item
// referring to it.
std::string tetraWith(const std::string& vertices, const std::string& triangles)
{
    return modelXml(meshObject(1, vertices, triangles), "<item objectid=\"1\"/>");
}

}  // namespace

TEST_F(BadInput, EachIsReportedBetweenGoodPackages)
{
    tetraPackage(coloredName);
    tetraPackage(goodLast);
    // The bytes of this valid package are cut in half for the truncated case.
    writePackage(directory / "good.3mf", tetraWith(tetraVertices, tetraTriangles));
    const std::string good = readFile(directory / "good.3mf");
    const std::string name = "[0, 0, 1, 1] bad.3mf";
    const std::string path = directory / name;
    // Over 10,000 characters, used only as a path that cannot be opened; no file is made for it,
    // hence its empty make step.
    const std::string longName = "[0, 0, 1, 1]" + std::string(10000, 'a') + ".3mf";

    const struct {
        const char* what;
        std::string line;
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"not a ZIP", name, [&] { writeFile(path, "hello, world"); }, "Could not read ZIP file"},
        {"empty file", name, [&] { writeFile(path, ""); }, "Could not get stream position"},
        {"truncated package", name, [&] { writeFile(path, good.substr(0, good.size() / 2)); },
         "Could not read ZIP file"},
        {"ZIP without a model", name,
         [&] {
             writeZip(path, {{"[Content_Types].xml", contentTypesPart},
                             {"_rels/.rels", relationshipsPart}});
         },
         "Could not create OPC Part"},
        {"model that is not XML", name, [&] { writePackage(path, "this is << not xml &&"); },
         "Space in XML attribute name"},
        {"mismatched tags", name,
         [&] { writePackage(path, "<model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/"
                                  "core/2015/02\"><resources><object id=\"1\"><mesh></resources>"
                                  "</model>"); },
         "No build section in model file"},
        {"index past the vertices", name, [&] { writePackage(path, tetraWith(tetraVertices, "0 1 4")); },
         "Invalid model node index"},
        {"repeated index", name, [&] { writePackage(path, tetraWith(tetraVertices, "0 1 1")); },
         "Invalid Model Coordinate Indices"},
        {"index 4294967295", name,
         [&] { writePackage(path, tetraWith(tetraVertices, "0 1 4294967295")); },
         "Invalid model node index"},
        {"nan coordinate", name, [&] { writePackage(path, tetraWith("nan 0 0 1 0 0 0 1 0", "0 1 2")); },
         "Invalid Model Coordinates"},
        {"inf coordinate", name, [&] { writePackage(path, tetraWith("0 inf 0 1 0 0 0 1 0", "0 1 2")); },
         "Invalid Model Coordinates"},
        {"1e39 coordinate", name,
         [&] { writePackage(path, tetraWith("0 0 1e39 1 0 0 0 1 0", "0 1 2")); },
         "Invalid Model Coordinates"},
        {"directory", name, [&] { std::filesystem::create_directory(path); },
         "Reading from a stream was not possible"},
        {"10,000-character path", longName, [] {}, "The specified file could not be opened"},
    };
    // The bad path is cleared before each case so a directory left by one case can't affect the
    // next. Each run merges a good coloured line, the bad line, then goodLast.
    for (const auto& c : cases) {
        std::filesystem::remove_all(path);
        c.make();
        const Outcome outcome = merge(coloredName + "\n" + c.line + "\n" + goodLast + "\n");
        // One skipped line gives status 1 and a warning counting one, and standard output stays
        // empty because no object is skipped.
        EXPECT_EQ(outcome.status, 1) << c.what;
        EXPECT_EQ(outcome.output, "") << c.what;
        EXPECT_EQ(outcome.errors,
                  trouble(c.line, c.message) + "Warning: 1 input files were skipped!\n")
            << c.what;
        // Only the two good packages contribute meshes, in input order.
        const std::vector<Object18> meshes = mergedMeshes(result());
        ASSERT_EQ(meshes.size(), 2u) << c.what;
        EXPECT_EQ(meshes[0].colors[0], colored) << c.what;
        EXPECT_EQ(meshes[1].colors[0], "#00FF00FF") << c.what;
        // The bad line's colour group stays, used by nothing.
        EXPECT_NE(resultXml().find("<m:color color=\"#0000FFFF\"/>"), std::string::npos) << c.what;
    }
}

TEST_F(BadInput, UnusualButValidPathsAreOpened)
{
    // The non-ASCII letters and the trailing carriage return are part of the path, since each line
    // is used whole.
    const std::string name = "[0, 1, 0, 1] grüne Würfel ü é\r";
    tetraPackage(name);
    const Outcome outcome = merge(name + "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(mergedMeshes(result()).size(), 1u);
}

// In the older 2013 namespace a triangle that repeats an index is dropped, not refused.
TEST_F(BadInput, RepeatedIndexInTheOlderNamespaceDropsTheTriangle)
{
    // The tetrahedron plus one triangle repeating index 1; dropping that triangle leaves exactly
    // the plain tetrahedron's normal form.
    std::string xml = tetraWith(tetraVertices, tetraTriangles + " 0 1 1");
    const std::string current = "core/2015/02";
    xml.replace(xml.find(current), current.size(), "2013/01");
    writePackage(directory / "old.3mf", xml);
    const Outcome outcome = merge("old.3mf\n");
    EXPECT_EQ(outcome.status, 0);
    const std::vector<Object18> meshes = mergedMeshes(result());
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].triangles, tetraNormal);
}

TEST_F(BadInput, BinaryNoiseOnStandardInput)
{
    // A fixed seed keeps the noise the same on every run.
    std::mt19937 random(20261214);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise) {
        // About one byte in 64 is a forced newline; other bytes are random and may also be
        // newlines or NUL.
        byte = static_cast<char>(random() % 64 == 0 ? '\n' : random());
    }
    std::size_t lines = 0;
    // Counts lines as getline reads them: each newline ends one, trailing bytes without a newline
    // make one more, and empty lines count too.
    for (std::size_t start = 0; start < noise.size(); ++lines) {
        const std::size_t newline = noise.find('\n', start);
        start = newline == std::string::npos ? noise.size() : newline + 1;
    }
    // Every noise line fails and is skipped, so standard error ends with a warning counting all of
    // them, and no mesh reaches the output.
    const Outcome outcome = merge(noise);
    EXPECT_EQ(outcome.status, 1);
    const std::string warning = "Warning: " + std::to_string(lines) + " input files were skipped!\n";
    ASSERT_GE(outcome.errors.size(), warning.size());
    EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - warning.size()), warning);
    EXPECT_TRUE(mergedMeshes(result()).empty());
}

// Nothing is kept per line: memory grows with the merged meshes only.
TEST_F(BadInput, ManyLinesRunInBoundedMemory)
{
    tetraPackage("[0.2, 0.4, 0.6, 1] small.3mf");
    // Every tenth line names a missing file, so 5,000 lines give 500 failures and 4,500 merged
    // meshes.
    auto input = [](int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            text += i % 10 == 9 ? "[1, 1, 1, 1] missing.3mf\n" : "[0.2, 0.4, 0.6, 1] small.3mf\n";
        }
        return text;
    };
    // The 500-line run is the baseline, so fixed costs cancel out of the memory comparison below.
    const Outcome few = merge(input(500));
    const Outcome many = merge(input(5000));
    EXPECT_EQ(many.status, 1);
    std::string errors;
    for (int i = 0; i < 500; ++i) {
        errors += notFound("[1, 1, 1, 1] missing.3mf");
    }
    EXPECT_EQ(many.errors, errors + "Warning: 500 input files were skipped!\n");
    // Counted in the markup: lib3mf 1.8 takes quadratic time to read this many objects.
    const std::string xml = resultXml();
    auto count = [&xml](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    // Each successful line gives exactly one component and one mesh.
    EXPECT_EQ(count("<component objectid="), 4500u);
    EXPECT_EQ(count("<mesh>"), 4500u);
    EXPECT_EQ(count("<m:colorgroup "), 5000u);  // the failing lines' too
    // 4,050 more meshes of four vertices and four triangles, and their colour groups.
    EXPECT_LT(many.peakMemoryKiB - few.peakMemoryKiB, 16 * 1024)
        << few.peakMemoryKiB << " KiB for 500 lines, " << many.peakMemoryKiB << " for 5,000";
}
