// Directory requests: the /Dir: value turned into one DirRequest per
// element with its own or inherited DORA settings, the resolution of a
// start path, and a few small path and text routines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/range_values.h"
#include "records/dir_request.h"

namespace tolvan {

// Builds global.DirHead, nReq, the request-code width and dirRequests.
void processDir();

// Resolves a start path: a status character (' ' directory,
// '?' names inside a directory, '*' invalid) followed by the path or reason.
std::string resolveStartSpec(std::string_view spec);

// After trimming trailing blanks: 'D' the drive part up to and including
// the first ':'; 'N' the name after the last '\' (else after the last ':',
// else all); 'P' the directory part after the first ':' up to and
// including the last '\'. Any other mode gives "".
std::string splitPathPart(char mode, std::string_view path);
// Removes every blank (the text must be shorter than 2050 characters).
void rmSpaces(std::string& text);
// Removes every occurrence of c.
void removeChar(std::string& text, char c);

}  // namespace tolvan
