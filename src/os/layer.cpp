// The layer's run-wide record and the helpers every service shares.
#include "os/layer.h"

#include <algorithm>
#include <cerrno>

namespace tolvan::os {

// Original-style code of a failed system call.
int codeOf(int err) {
    switch (err) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    case EBUSY:
    case ETXTBSY: return 32;  // sharing violation
    case EEXIST: return 80;   // file exists
    case ENOSPC:
    case EDQUOT: return 112;  // disk full
    case ENOMEM: return 8;
    case EINVAL: return kInvalidParameter;
    default: return 31;  // general failure
    }
}

static bool isControl(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x01 && u <= 0x1F) || u == 0x7F;
}

bool hasControlChar(std::string_view h) {
    for (char c : h)
        if (isControl(c)) return true;
    return false;
}

std::string hostToProgName(std::string_view h) {
    std::string r(h);
    for (char& c : r) {
        if (c == '\\')
            c = '/';
        else if (isControl(c))
            c = '?';
    }
    return r;
}
std::string progToHostName(std::string_view p) {
    std::string r(p);
    std::replace(r.begin(), r.end(), '/', '\\');
    return r;
}

// Priority level of the calling thread, as last set (0 to 31).
int& threadLevel() {
    thread_local int level = 0;
    return level;
}

Layer& layer() {
    static Layer* l = new Layer();  // lives until the process ends
    return *l;
}

void dropCache() {
    std::lock_guard g(layer().cacheMu);
    layer().cache.clear();
}

}  // namespace tolvan::os
