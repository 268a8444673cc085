// Small text routines shared by every part of the program: printf-style
// formatting into std::string, ASCII case handling (os/ascii.h), trimming, and the
// message-side helpers translate, textFind, lfToCrLf and appendChar.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "os/ascii.h"

namespace tolvan {

// printf-style formatting into a new string.
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrf(const char* format, va_list args);
// Formats and appends to dest.
void strAppendF(std::string& dest, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool istartsWith(std::string_view s, std::string_view prefix);
bool iendsWith(std::string_view s, std::string_view suffix);
// Index of needle in haystack without regard to case, or npos.
size_t ifind(std::string_view haystack, std::string_view needle, size_t from = 0);

// Trimming of blanks: mode 'B' both ends, 'L' leading, 'T' trailing.
std::string trimSpaces(char mode, std::string_view s);

// Copies src writing CR before every LF.
std::string lfToCrLf(std::string_view src);

// Copies the first count characters of src (all of it for 0), replacing
// every character found in oldChars by the character at the same position
// in newChars; zero bytes become '.'.
std::string translate(size_t count, std::string_view src, std::string_view newChars, std::string_view oldChars);

// Index of needle in haystack without regard to case, or -1. Over-long
// texts end the run with message 126.
int textFind(std::string_view needle, std::string_view haystack);

// Decimal value of a leading run of digits (atoi-like, no overflow trap).
long long parseLeadingInt(std::string_view s);

// A number with its digits grouped by three with commas ("-1,234,567").
std::string groupedNumber(long long n);
// Base-62 digits, most significant first; 0 gives "0".
std::string toBase62(long number);

// Fixed-width text fields, measured in display columns: in a UTF-8 locale
// a character takes what the terminal gives it (a CJK character 2),
// elsewhere a byte one column. A field is never cut inside a character.
size_t displayColumns(std::string_view s);
// The longest head of `s` that fits in `columns`: its length in bytes;
// `used` receives the columns it takes.
size_t headWithinColumns(std::string_view s, size_t columns, size_t& used);
// Appends `s` and blanks up to `columns` columns (`s` whole when wider).
void appendPadded(std::string& out, std::string_view s, size_t columns);
// Appends the head of `s` that fits in `columns - 1` columns, blanks up to
// that width, and `mark` (the sign of a cut field).
void appendCut(std::string& out, std::string_view s, size_t columns, char mark);

}  // namespace tolvan
