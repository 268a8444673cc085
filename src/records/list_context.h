// The working state of the report being written: resolved settings, the
// effective hint and layout, brackets and signs, sort option and type, the
// current summary group's code, and the output stream.
#pragma once

#include <string>

#include "os/os.h"

namespace tolvan {

struct ListContext {
    int reportIndex = 0;
    char hintType = '0';  // effective hint type
    char lff = '5', lfd = '1', lft = '1', lfa = '5', lfi = '0', lfq = '2';
    char commas = '1';           // /Lxcs:
    std::string miscFlags;       // /Lxmf:
    char topLevel = '1';         // /Lxtl:
    std::string indent;          // blanks of /Lfi
    std::string layout;          // effective layout
    std::string sumHeadLetters;  // D, T, A, H of the layout (H appended when absent)
    std::string sumHeadPrefix;   // Q, I, X before the first of D, T, A, H
    os::OutStream* out = nullptr;
    int recordTrip = 14;  // 14 with /Lxkt:0, 9 with /Lxkt:1
    int sizeTrip = 11;    // 11 with /Lxkt:0, 9 with /Lxkt:1
    char openBracket = '[', closeBracket = ']';
    char mergeSign = '-';
    char sortOption = ' ';     // ' ', 'W' or 'D'
    char sortType = ' ';       // ' ' or 'R'
    char summaryType = '0';    // /Lxrst:, forced to '1' for X or *
    std::string fields;        // resolved field and record settings
    std::string primaryOrder;  // /Lxpo:
    std::string orderText;     // key text of the sort
    std::string dcc = "  1";   // dump-counter code of the current group
    std::string hintHeading;   // heading word of the hint column
    bool dirSummaries = false;
    char lrrs = '3';
    std::string label;        // the report's label text
    std::string requestText;  // the /List: request as written
};

}  // namespace tolvan
