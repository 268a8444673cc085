// eautil.exe FILE OUT [/p] [/s]: writes the EA image of FILE to OUT and
// leaves FILE unchanged. Exits non-zero, writing nothing, when FILE has no
// readable EAs. FILE and OUT may be program-side or host paths.
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace {

// Program-side form of an argument; surrounding double quotes are dropped.
std::string programSide(std::string_view arg) {
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
    if (!arg.empty() && arg.front() == '/') return tolvan::os::toProgramPath(arg);
    return std::string(arg);
}

}  // namespace

int main(int argc, char** argv) {
    namespace os = tolvan::os;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.size() == 2 && a[0] == '/' && (a[1] == 'p' || a[1] == 'P' || a[1] == 's' || a[1] == 'S')) continue;
        names.emplace_back(a);
    }
    // One argument holding the whole command text: split it, honouring
    // double quotes.
    if (names.size() == 1) {
        std::string whole = names[0];
        names.clear();
        std::string cur;
        bool quoted = false, any = false;
        for (char c : whole) {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if ((c == ' ' || c == '\t') && !quoted) {
                if (any || !cur.empty()) names.push_back(cur);
                cur.clear();
                any = false;
            } else {
                cur += c;
            }
        }
        if (any || !cur.empty()) names.push_back(cur);
        std::erase_if(names, [](const std::string& n) {
            return n.size() == 2 && n[0] == '/' && std::string_view("pPsS").find(n[1]) != std::string_view::npos;
        });
    }
    if (names.size() != 2) {
        os::OutStream::standardError().write("usage: eautil.exe FILE OUT /p /s\n");
        os::OutStream::standardError().flush();
        return 2;
    }
    os::loadDriveTable();
    std::string image;
    // A host path is read as it is: names that the program side shows
    // differently (control characters) stay exact.
    std::string_view file = names[0];
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    const std::string source = !file.empty() && file.front() == '/' ? std::string(file) : programSide(file);
    if (os::readEaImage(source, image) != os::kOk || image.size() <= 4) return 1;
    auto out = os::OutStream::createNew(programSide(names[1]));
    if (!out) return 3;
    bool ok = out->write(image) && out->flush();
    ok = out->close() && ok;
    if (!ok) {
        os::forceDelete(programSide(names[1]));
        return 4;
    }
    return 0;
}
