// JSON text for the exports: strings in the strict form (valid UTF-8, or
// the bytes in base64 as {"bytes": ...}) and in ncdu's raw form (every
// byte as it is, escaped only where JSON requires it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

bool validUtf8(std::string_view text);
std::string base64(std::string_view bytes);
// Appends `text` as a JSON string: quotes, backslashes and control
// characters escaped, and `<`, `>`, `&`, U+2028 and U+2029 as \u escapes so
// that the text is safe inside an HTML page too. Invalid UTF-8 becomes
// {"bytes":"<base64>"}.
void appendJsonText(std::string& out, std::string_view text);
// Appends `text` as a JSON string of raw bytes: only `"`, `\` and the
// control characters escaped (as ncdu writes its names).
void appendRawJsonText(std::string& out, std::string_view text);
void appendNumber(std::string& out, uint64_t value);
void appendSigned(std::string& out, int64_t value);

}  // namespace tolvan
