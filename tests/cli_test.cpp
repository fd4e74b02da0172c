// tintmeld end to end: the built program, run as a user runs it.
#include "support/merge_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace testing_support;

namespace {

const std::string usage =
    "A list of filenames is read from stdin; these must be .3mf files.\n"
    "After loading each file, its mesh gets assigned a color based on the filename; and finally, "
    "all the\n"
    "meshes are merged into one model, which is saved as OUTPUT_FILE.\n"
    "OUTPUT_FILE must not yet exist.\n"
    "Example input line (filename): '[1, 0, 0.5, 0.9].3mf'.\n"
    "This would result in a color assignment of r=1, g=0, b=0.5, alpha=0.9.\n";

using Cli = MergeTest;

}  // namespace

// Two packages give three meshes in input order, so the extra argument to the second call gives
// that package two meshes, and each mesh takes the colour of the line it came from. The colour
// groups get identifiers 2 and 4. This matches the layer's numbering if the merged components
// object takes 1 and each line's colour group is added before that line's meshes.
TEST_F(Cli, MergesEveryMeshWithItsFilesColour)
{
    tetraPackage(coloredName);
    tetraPackage("[0, 1, 0, 1] two.3mf", 2);
    const Outcome outcome = merge(coloredName + "\n[0, 1, 0, 1] two.3mf\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "");

    const std::vector<Object18> meshes = mergedMeshes(result());
    ASSERT_EQ(meshes.size(), 3u);
    // The first line's [1, 0, 0.5, 0.9] gives #FF00BCE6. Red, green and blue pass through sRGB:
    // 0.5 becomes 0.7354, and times 255 that rounds to 188, or 0xBC. Alpha does not: 0.9 times 255
    // rounds to 230, or 0xE6.
    const std::string colors[] = {colored, "#00FF00FF", "#00FF00FF"};
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        // Triangles come out in the normal form that normalizeTriangles gives, not in the
        // package's own order, so they are compared with tetraNormal.
        EXPECT_EQ(meshes[i].triangles, tetraNormal) << i;
        EXPECT_EQ(meshes[i].colors, std::vector<std::string>(4, colors[i])) << i;
        EXPECT_EQ(meshes[i].vertices,
                  (std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    }
    const std::string xml = resultXml();
    EXPECT_NE(xml.find("<m:colorgroup id=\"2\"><m:color color=\"#FF00BCE6\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<m:colorgroup id=\"4\"><m:color color=\"#00FF00FF\"/>"), std::string::npos);
}

TEST_F(Cli, UsageErrorsReadNothingAndWriteNothing)
{
    // These are zero, two and three arguments, the last with a path as the program name. Each is
    // refused before stdin is read and before any file is created, and the usage line repeats
    // argv[0] exactly as given.
    const std::vector<std::vector<std::string>> commandLines = {
        {"tintmeld"},
        {"tintmeld", "a.3mf", "b.3mf"},
        {"/opt/tools/tintmeld-1.0", "a.3mf", "b.3mf", "c.3mf"},
    };
    tetraPackage(coloredName);
    for (const auto& arguments : commandLines) {
        const Outcome outcome = run(tintmeld(arguments, coloredName + "\n"));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors, "Usage: " + arguments[0] + " OUTPUT_FILE\n" + usage);
        EXPECT_EQ(outcome.output, "");
        EXPECT_FALSE(outcome.inputRead);
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{coloredName}));
    }
}

TEST_F(Cli, EmptyInputWritesAnEmptyComponentsObject)
{
    // With no lines at all the merge still succeeds and writes an output whose components object
    // refers to no meshes.
    const Outcome outcome = merge("");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_TRUE(mergedMeshes(result()).empty());
}

TEST_F(Cli, MissingFileIsSkippedAndItsColourGroupKept)
{
    tetraPackage(coloredName);
    // The colour group for a line is added before its file is opened. So group 2, holding the
    // missing file's blue, stays in the output although no mesh uses it, and the one skipped line
    // turns the status to 1.
    const Outcome outcome = merge("[0, 0, 1, 1] missing.3mf\n" + coloredName + "\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              notFound("[0, 0, 1, 1] missing.3mf") + "Warning: 1 input files were skipped!\n");
    EXPECT_EQ(mergedMeshes(result()).size(), 1u);
    EXPECT_NE(resultXml().find("<m:colorgroup id=\"2\"><m:color color=\"#0000FFFF\"/>"),
              std::string::npos);
}

TEST_F(Cli, LinesAreTakenExactlyAsRead)
{
    tetraPackage(coloredName);
    tetraPackage("plain.3mf");
    // Each case runs its own merge over the same two packages. An empty line is still a name. A
    // carriage return stays part of the name, and leading blanks are kept. A last line without a
    // newline still counts, giving two meshes. A NUL byte keeps the whole line, so the existing
    // file named before it is not opened. A failing line that repeats is reported and counted each
    // time.
    const struct {
        const char* name;
        std::string input;
        std::string errors;
        std::size_t meshes;
    } cases[] = {
        {"empty line", "\n",
         "Not coloring '': filename doesn't contain proper square brackets\n" + notFound("") +
             "Warning: 1 input files were skipped!\n",
         0},
        {"carriage return kept", coloredName + "\r\nplain.3mf\r\n",
         notFound(coloredName + "\r") +
             "Not coloring 'plain.3mf\r': filename doesn't contain proper square brackets\n" +
             notFound("plain.3mf\r") + "Warning: 2 input files were skipped!\n",
         0},
        {"last line without newline", "plain.3mf\n" + coloredName,
         "Not coloring 'plain.3mf': filename doesn't contain proper square brackets\n", 2},
        {"blanks kept", " plain.3mf\n",
         "Not coloring ' plain.3mf': filename doesn't contain proper square brackets\n" +
             notFound(" plain.3mf") + "Warning: 1 input files were skipped!\n",
         0},
        {"NUL byte: never the shorter path", coloredName + std::string("\0x", 2) + "\n",
         notFound(coloredName + std::string("\0x", 2)) + "Warning: 1 input files were skipped!\n",
         0},
        {"same failing file twice", "gone.3mf\ngone.3mf\n",
         "Not coloring 'gone.3mf': filename doesn't contain proper square brackets\n" +
             notFound("gone.3mf") +
             "Not coloring 'gone.3mf': filename doesn't contain proper square brackets\n" +
             notFound("gone.3mf") + "Warning: 2 input files were skipped!\n",
         0},
    };
    for (const auto& c : cases) {
        const Outcome outcome = merge(c.input);
        EXPECT_EQ(outcome.errors, c.errors) << c.name;
        // The status is 1 exactly when some line was skipped, which is when the closing warning
        // appears, and 0 otherwise.
        EXPECT_EQ(outcome.status, c.errors.find("Warning") == std::string::npos ? 0 : 1) << c.name;
        EXPECT_EQ(mergedMeshes(result()).size(), c.meshes) << c.name;
    }
}

TEST_F(Cli, ColourNotesAndUncolouredMeshes)
{
    // A colour problem is only a note on stderr. The status stays 0, the mesh is still merged with
    // "none" on each of its four triangles, and no colour group is written.
    const struct {
        std::string name;
        std::string note;
    } cases[] = {
        {"[1, 0, 0.5].3mf", "doesn't mention exactly 4 RGBA values"},
        {"[1,,0,1].3mf", "has an RGBA value that isn't a number"},
        {"[red, 0, 0, 1].3mf", "has an RGBA value that isn't a number"},
    };
    for (const auto& c : cases) {
        tetraPackage(c.name);
        const Outcome outcome = merge(c.name + "\n");
        EXPECT_EQ(outcome.status, 0) << c.name;
        EXPECT_EQ(outcome.errors, "Not coloring '" + c.name + "': filename " + c.note + "\n");
        const std::vector<Object18> meshes = mergedMeshes(result());
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0].colors, std::vector<std::string>(4, "none")) << c.name;
        EXPECT_EQ(resultXml().find("colorgroup"), std::string::npos) << c.name;
    }
}

TEST_F(Cli, ComponentsObjectsAreSkippedAndTheirMeshesCopiedOnce)
{
    const std::string name = "[0, 1, 0, 1] assembly.3mf";
    // Mesh 4 is used twice by components object 9, which is itself built twice, once with a shift.
    // Only the mesh is copied: the two component references and the two build items add no copies,
    // so two input lines give exactly two meshes.
    writePackage(directory / name,
                 modelXml(meshObject(4, tetraVertices, tetraTriangles) +
                              "<object id=\"9\" type=\"model\"><components>"
                              "<component objectid=\"4\"/>"
                              "<component objectid=\"4\" transform=\"1 0 0 0 1 0 0 0 1 5 0 0\"/>"
                              "</components></object>\n",
                          "<item objectid=\"9\"/><item objectid=\"9\" "
                          "transform=\"1 0 0 0 1 0 0 0 1 0 9 0\"/>"));
    const Outcome outcome = merge(name + "\n" + name + "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    // "#2" is the components object's number after reading. The layer renumbers read objects from
    // 1 in file order, so mesh 4 becomes 1 and object 9 becomes 2. The note goes to stdout and is
    // not counted as a skip.
    EXPECT_EQ(outcome.output, name + ": skipping component object #2\n" + name +
                                  ": skipping component object #2\n");
    const std::vector<Object18> meshes = mergedMeshes(result());
    ASSERT_EQ(meshes.size(), 2u);  // once per line
    for (const Object18& mesh : meshes) {
        EXPECT_EQ(mesh.triangles, tetraNormal);
        EXPECT_EQ(mesh.colors, std::vector<std::string>(4, "#00FF00FF"));
    }
    const std::string xml = resultXml();
    EXPECT_NE(xml.find("<m:colorgroup id=\"2\">"), std::string::npos);
    EXPECT_NE(xml.find("<m:colorgroup id=\"4\">"), std::string::npos);
}

TEST_F(Cli, BrokenPackagesAreSkippedAndTheRestMerged)
{
    tetraPackage(coloredName);
    // One file is not a ZIP at all. The other package refers to vertex index 4, past the four
    // vertices. Both fail inside lib3mf, each is reported with the library's message and skipped,
    // and the two good lines still give two meshes.
    writeFile(directory / "[0, 0, 1, 1] text.3mf", "not a package");
    writePackage(directory / "[0, 0, 1, 1] index.3mf",
                 modelXml(meshObject(1, tetraVertices, "0 1 4"), "<item objectid=\"1\"/>"));
    const Outcome outcome =
        merge(coloredName + "\n[0, 0, 1, 1] text.3mf\n[0, 0, 1, 1] index.3mf\n" + coloredName + "\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              "Trouble while processing '[0, 0, 1, 1] text.3mf': Lib3MF Error 5 (Could not read "
              "ZIP file)\nWill skip this file/color, and proceed anyway.\n"
              "Trouble while processing '[0, 0, 1, 1] index.3mf': Lib3MF Error 5 (Invalid model "
              "node index)\nWill skip this file/color, and proceed anyway.\n"
              "Warning: 2 input files were skipped!\n");
    EXPECT_EQ(mergedMeshes(result()).size(), 2u);
}

TEST_F(Cli, UncreatableOutputIsReportedAfterEveryLineAndLeavesNothing)
{
    tetraPackage(coloredName);
    std::filesystem::create_directory(directory / "existing");
    // The three outputs are a path under a directory that does not exist, an existing directory,
    // and a path ending in a slash. Every line is still processed and reported first. The write
    // fails afterwards with error 5, which becomes the exit status, the skip warning is not
    // printed, and no file appears.
    for (const std::string output : {"missing/out.3mf", "existing", "existing/"}) {
        const Outcome outcome = merge("gone.3mf\n" + coloredName + "\n", output);
        EXPECT_EQ(outcome.status, 5) << output;
        EXPECT_EQ(outcome.errors,
                  "Not coloring 'gone.3mf': filename doesn't contain proper square brackets\n" +
                      notFound("gone.3mf") +
                      "Lib3MF Error 5 (The specified file could not be created)\n")
            << output;
        EXPECT_EQ(directory.entries(), (std::vector<std::string>{coloredName, "existing"}));
        EXPECT_TRUE(std::filesystem::is_empty(directory / "existing"));
    }
}

TEST_F(Cli, ExistingOutputIsReplacedWithANewFilesPermissions)
{
    tetraPackage(coloredName);
    writeFile(directory / "out.3mf", "old content");
    // The old file has mode 0600, but afterwards the mode is 0666 less the umask, for example 0644
    // under umask 022. So the output is a newly created file, not the old one rewritten.
    chmod((directory / "out.3mf").c_str(), 0600);
    const Outcome outcome = merge(coloredName + "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(mergedMeshes(result()).size(), 1u);
    // umask has no read-only form: setting 0 returns the current mask, and the next call puts it
    // back.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status;
    ASSERT_EQ(stat((directory / "out.3mf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Cli, FailedWriteLeavesTheExistingOutputUntouched)
{
    // Big enough that its package outgrows the file size limit below.
    std::string vertices, triangles;
    // Triangle i uses i, i+1 and i+7 modulo 2000, so its three indices are distinct and all below
    // the 2000 vertices, and the mesh stays valid.
    for (int i = 0; i < 2000; ++i) {
        vertices += std::to_string(i * 0.37) + " " + std::to_string(i * 1.13) + " 0.5 ";
        triangles += std::to_string(i) + " " + std::to_string((i + 1) % 2000) + " " +
                     std::to_string((i + 7) % 2000) + " ";
    }
    writePackage(directory / coloredName,
                 modelXml(meshObject(1, vertices, triangles), "<item objectid=\"1\"/>"));
    writeFile(directory / "out.3mf", "old content");
    Invocation invocation = tintmeld({"tintmeld", "out.3mf"}, coloredName + "\n");
    // With only 4096 bytes allowed, writing this large package fails partway through.
    invocation.fileSizeLimit = 4096;
    const Outcome outcome = run(invocation);
    EXPECT_EQ(outcome.status, 5);
    EXPECT_EQ(outcome.errors, "Lib3MF Error 5 (Writing to a stream was not possible)\n");
    // The earlier output still holds its old bytes, so the failed write never truncated it.
    EXPECT_EQ(readFile(directory / "out.3mf"), "old content");
}

TEST_F(Cli, ColoursFromNames)
{
    // Clamping to 0..1 comes after the sRGB step, so [2, -1, 0.5, 1.5] gives FF, 00, BC, FF.
    // 0x1p-1 is hex for 0.5, inf clamps to FF, and NaN gives 00. 0.001 becomes 0.01292, times 255
    // is 3.29, so 03. 0.0031307998 gives 10 (0A), 0.2 gives 124 (7C), and alpha 0.0031308 times
    // 255 is 0.80, so 01. 1e39 overflows to inf (FF), while 1e-40 and -0 give 00.
    const struct {
        std::string name;
        std::string color;
    } cases[] = {
        {coloredName, colored},
        {"x]y[1, 0, 0.5, 0.9].3mf", colored},
        {"[2, -1, 0.5, 1.5].3mf", "#FF00BCFF"},
        {"[0x1p-1, inf, nan, 1].3mf", "#BCFF00FF"},
        {"[0.5, 0.5, 0.5, 0.5].3mf", "#BCBCBC80"},
        {"[0.001, 0.0031307998, 0.2, 0.0031308].3mf", "#030A7C01"},
        {"[1e39, 1e-40, -0, 1].3mf", "#FF0000FF"},
    };
    std::string input;
    for (const auto& c : cases) {
        tetraPackage(c.name);
        input += c.name + "\n";
    }
    const Outcome outcome = merge(input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    const std::vector<Object18> meshes = mergedMeshes(result());
    // Meshes come out in input order, one per case, so the i-th mesh belongs to the i-th name.
    ASSERT_EQ(meshes.size(), std::size(cases));
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        EXPECT_EQ(meshes[i].colors, std::vector<std::string>(4, cases[i].color)) << cases[i].name;
    }
}
