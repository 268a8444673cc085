// The hint that follows every configuration-file error message.
#pragma once

inline constexpr char kCfgHint[] =
    "\n To watch processing of tolvan cfg file set environment variable\n tolvanProcCfg via 'set "
    "tolvanProcCfg=1' and re-Invoke tolvan,\n that output will be routed to stderr ";
