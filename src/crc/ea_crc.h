// The CRC of a file's extended attributes, for the EA CRC column: the EA
// utility writes the file's EA image to a temporary file, whose CRC-32 is
// taken. The utility path and the temporary names come from eaCrcSetup.
#pragma once

#include <string>
#include <string_view>

#include "os/dir_refs.h"

namespace tolvan {

// The 8-digit CRC of the file's EA image, or "-1" when the EAs cannot be
// read. A file the utility cannot handle in place is copied first, unless it
// is larger than 20,000,000 bytes.
// A walked entry (`ref` valid) is handed to the utility by its host path and
// copied through its reference.
std::string eaCrc(std::string_view path, long eaSize, long long fileSize, const os::EntryRef& ref = {});

// Runs the EA utility on `file`, writing the image to `outName`. Returns ""
// when it ran, else an error text beginning with '*'. The utility's exit
// code is not examined: success is judged by the output file. The
// utility is given `fileArgument` instead of `file` when that is not
// empty (the host path of a walked entry); the length limit counts `file`.
std::string runEautil(std::string_view utility, std::string_view file, std::string_view outName,
                      std::string_view fileArgument = {});

// Deletes a leftover temporary file; a read-only one is made normal first.
// A symbolic link of that name is removed itself, never followed. A file
// that cannot be deleted ends the run (message 119); `site` names the call
// in the message.
void deleteIfExists(std::string_view name, char site);

}  // namespace tolvan
