// Field formatters: dates, times, attribute codes, grouped numbers with the
// K/M trip point, names fitted to 30 columns, indents and title lines. Each
// is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"
#include "records/found_list.h"

namespace tolvan {

// Date "yyyy-mm-dd" by /Lfd; empty for '0' or when 'D' is not in layout.
// masked replaces every character of the result by '*'.
std::string fmtDate(std::string_view dateText, char lfd, std::string_view layout, bool masked = false);
// Time "hh:mm:ss" by /Lft; 'T' must be in layout.
std::string fmtTime(std::string_view timeText, char lft, std::string_view layout, bool masked = false);
// Attributes by /Lfa; 'A' must be in layout.
std::string fmtAttrib(uint32_t attributes, char traverse, long eaSize, char lfa, std::string_view layout,
                      bool masked = false);
// A sum of byte counts: 128 bits, so that sums of 64-bit sizes are exact.
using SizeSum = unsigned __int128;
// Decimal digits of a sum.
std::string decimalText(SizeSum value);

// Grouped number with trip point k, right-aligned in width w.
std::string commaNum(std::string_view numberText, int trip, int width);
std::string commaSigned(std::string_view numberText, int trip, int width);
std::string commaInt(long long value, int trip, int width);
// "20Name.9ext": always 30 characters; cut tells whether '*' marks were set.
std::string fitName(std::string_view name, bool& cut);
std::string indentStr(char lfi);
// "%5d" of a directory stamp's EA size when above 0, else empty.
std::string dirEaSize(const DirStamp& stamp);
// Writes a title: one line per '!'-separated piece; empty text writes nothing.
void writeTitle(os::OutStream& out, std::string_view title);
// Renders a directory stamp's packed date and time as "%4d-%02d-%02d" and
// "%02d:%02d:%02d".
std::string stampDateText(const DirStamp& s);
std::string stampTimeText(const DirStamp& s);
// Date, time and attributes of a directory stamp by their options; a value
// that the stamp marks as unknown keeps its width with every character '*'.
std::string fmtStampDate(const DirStamp& s, char lfd, std::string_view layout);
std::string fmtStampTime(const DirStamp& s, char lft, std::string_view layout);
std::string fmtStampAttrib(const DirStamp& s, char lfa, std::string_view layout);

}  // namespace tolvan
