// Reading a 3MF package, through lib3mf 1.8.
#pragma once

#include "model.hpp"

#include <string>

namespace Lib3MF::detail {

// Fills an empty model with the package's objects, numbered as lib3mf 1.8
// numbers them: from 1, in file order. A failure leaves the model empty and
// raises code 5 with lib3mf 1.8's own description.
void readPackage(const std::string& path, Model& model);

}  // namespace Lib3MF::detail
