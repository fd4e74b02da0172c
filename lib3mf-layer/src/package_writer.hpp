// Writing a model as a 3MF package.
#pragma once

#include "model.hpp"

#include <string>

namespace Lib3MF::detail {

// Creates or replaces the file at path. A file that cannot be created or
// written raises code 5.
void writePackage(const Model& model, const std::string& path);

}  // namespace Lib3MF::detail
