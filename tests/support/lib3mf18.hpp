// A package as lib3mf 1.8 reads it, independent of the code under test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Object18 {
    std::uint32_t id = 0;
    bool isMesh = false;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // Per triangle "#RRGGBBAA" when lib3mf sees one colour on all three corners, else "none".
    std::vector<std::string> colors;
    std::vector<std::uint32_t> componentObjects;  // the objects that the components refer to
    std::vector<bool> componentTransformed;
};

struct Package18 {
    std::vector<Object18> objects;         // in lib3mf's order
    std::vector<std::uint32_t> buildItems;  // their objects
    std::vector<bool> buildTransformed;

    const Object18& object(std::uint32_t id) const;
};

// Throws std::runtime_error with lib3mf's message when it refuses the package.
Package18 readWith18(const std::string& path);

}  // namespace testing_support
