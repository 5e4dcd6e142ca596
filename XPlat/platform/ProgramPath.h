// The running program's own location.
#pragma once

#include <string>

namespace plat {

// Full path of the program's executable file; false when it cannot be found.
bool ProgramPath(std::string* path);

} // namespace plat
