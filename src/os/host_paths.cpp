// Host paths typed by a user, checked and shown in program form.
#include "os/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "os/paths.h"

namespace tolvan::os {

namespace {

// The working directory as a host path; empty when it cannot be had.
std::string workingDirectory() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return {};
    buf.resize(buf.find('\0'));
    return buf;
}

// Joins the components, dropping "." and empty ones and letting ".." take
// the one before it.
std::string lexicallyNormal(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view c = path.substr(pos, end - pos);
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        pos = end + 1;
    }
    std::string r;
    for (std::string_view c : parts) {
        r += '/';
        r += c;
    }
    return r.empty() ? std::string("/") : r;
}

}  // namespace

std::string hostToProgramPath(std::string_view text) {
    std::string host(text);
    if (host.substr(0, 1) != "/") {
        std::string cwd = workingDirectory();
        if (cwd.empty()) return {};
        host = cwd + "/" + host;
    }
    return toProgramPath(lexicallyNormal(host));
}

std::optional<std::string> typedHostPath(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string host(text);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    std::string prog = hostToProgramPath(text);
    if (prog.empty()) return std::nullopt;
    return prog;
}

}  // namespace tolvan::os
