// The working record of the request and wildcard being gathered: filters,
// bounds, counters and the short-hand code. One record serves the whole
// gathering; the driver refills it for every request and wildcard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan {

struct RequestState {
    int kind = 0;  // 0 normal, 1 directory probe
    bool filtersActive = false;
    const std::vector<std::string>* exclusions = nullptr;  // /Xr1:
    std::string sizeRange = "ALL", eaSizeRange = "ALL";
    bool datesAll = true;
    const std::vector<std::string>* dateRanges = nullptr;  // request's dateRangeList
    bool datesInherited = false;                           // first node carries the 0xFF mark
    int noReadMode = 0;                                    // /Nr: digit
    std::string searchText;                                // /Sch: value
    bool sizeActive = false, sizeHighPresent = false;
    double sizeLow = 0, sizeHigh = 0;
    bool eaActive = false, eaHighPresent = false;
    int32_t eaLow = 0, eaHigh = 0;
    // The entry being admitted.
    char entryDate[16] = {};
    double entrySize = 0;
    int32_t entryEaSize = 0;
    uint32_t entryAttr = 0;
    // Per-walk counters.
    int nonUniqueCount = 0;
    int schWarnFiles = 0, schMemWarnFiles = 0;
    std::string reqCode;  // base-62 request number
    char wcLetter = 'a';
    std::string shCode;  // "%3s%c", "000" in probe mode
    int relPathOffset = 0;
};

}  // namespace tolvan
