// The arguments the host hands the application: every command-line argument after the program path,
// as UTF-8. An argument that is not valid UTF-8 is handed on as an empty string.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voxilo {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

std::vector<std::string> entryArguments(int argc, const char* const* argv);

} // namespace voxilo
