// Any bytes as one input line: the colour read from it, and the colour group
// that the merge adds for it.
#include "fuzz_support.hpp"

#include <merge.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using namespace Lib3MF;
using fuzzing::require;

namespace {

using Problem = NamedColor::Problem;

// The text between the brackets, as the README describes it: from the first
// "[" to the first "]", or to the end of the line when the "]" comes first.
std::string bracketed(const std::string& line)
{
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']');
    return close > open ? line.substr(open + 1, close - open - 1) : line.substr(open + 1);
}

// What the brackets and commas alone tell about the line's colour.
void checkProblem(const std::string& line, const NamedColor& color)
{
    const bool brackets =
        line.find('[') != std::string::npos && line.find(']') != std::string::npos;
    require(brackets == (color.problem != Problem::noBrackets), "no brackets iff noBrackets");
    if (brackets && color.problem != Problem::notANumber) {
        const std::string text = bracketed(line);
        const bool threeCommas = std::count(text.begin(), text.end(), ',') == 3;
        require(threeCommas == (color.problem == Problem::none), "four values iff three commas");
    }
}

// sRGB keeps an intensity from 0 to 1 within 0 to 1, and gives NaN only for NaN.
void checkSRGB(const NamedColor& color)
{
    if (color.problem != Problem::none) {
        return;
    }
    for (const float value : color.rgba) {
        const float srgb = linearToSRGB(value);
        require(std::isnan(srgb) == std::isnan(value), "sRGB of a number is a number");
        if (value >= 0.0f && value <= 1.0f) {
            require(srgb >= 0.0f && srgb <= 1.0f, "sRGB keeps [0, 1]");
        }
    }
}

// A fresh model's first resource is 1, and the group must be usable as a mesh's colour.
void checkGroup(const NamedColor& color, std::int32_t id, const PModel& merged)
{
    require((id == -1) == (color.problem != Problem::none), "a group iff a colour");
    if (id == -1) {
        return;
    }
    require(id == 1, "the first resource of a fresh model is 1");
    merged->AddMeshObject()->SetObjectLevelProperty(static_cast<Lib3MF_uint32>(id), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzzing::Silenced quiet(std::cerr);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string line = bytes.substr(0, bytes.find('\n'));  // as std::getline would cut it

    const NamedColor color = colorFromFilename(line);
    checkProblem(line, color);
    checkSRGB(color);

    const PWrapper wrapper = CWrapper::loadLibrary();
    const PModel merged = wrapper->CreateModel();
    try {
        checkGroup(color, colorGroupFromFilename(line, merged, wrapper), merged);
    } catch (const ELib3MFException&) {
        // A library error is an answer; any other exception escapes and is a crash.
    }
    return 0;
}
