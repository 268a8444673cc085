// The page's fixed parts, generated when the build is configured: its own
// script behind d3-hierarchy's (Debian's node-d3-hierarchy, read from the
// package's dist/d3-hierarchy.min.js), its style sheet, the base64 SHA-256
// hashes of both for the Content-Security-Policy, and the package's
// copyright text (HTML-escaped) with its version.
#pragma once

namespace tolvan::html::assets {

extern const char* const kScript;
extern const char* const kScriptHash;
extern const char* const kStyle;
extern const char* const kStyleHash;
extern const char* const kD3Version;
extern const char* const kD3Copyright;

}  // namespace tolvan::html::assets
