#include "crc/ea_crc.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "options/cmdline.h"
#include "os/os.h"

namespace tolvan {
namespace {

// Files larger than this are not copied to get at their EAs.
constexpr long long kMaxCopySize = 20000000;
// Longest utility path, file name and output name together.
constexpr size_t kMaxInvokeLength = 500;

enum class Entry { None, File, Link };

// What stands at a temporary name, looked up in its directory without
// following links or opening anything. The exact spelling wins over an
// entry equal without regard to case; directories count as nothing.
Entry entryAt(std::string_view path) {
    size_t cut = path.find_last_of('\\');
    std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    os::DirSearch search;
    os::FileInfo info;
    const uint32_t all = os::kAttrReadOnly | os::kAttrHidden | os::kAttrSystem | os::kAttrDirectory | os::kAttrArchive;
    std::optional<uint32_t> attrs;
    for (int rc = search.findFirst(path, all, info); rc == os::kOk; rc = search.findNext(info)) {
        if (info.name == last) {
            attrs = info.attributes;
            break;
        }
        if (!attrs) attrs = info.attributes;
    }
    if (!attrs || (*attrs & os::kAttrDirectory)) return Entry::None;
    return (*attrs & os::kAttrLink) ? Entry::Link : Entry::File;
}

// The strict CRC of the first eaSize bytes of the utility's output, when it
// wrote one; nullopt otherwise. A link at the name is not the utility's
// output (the utility creates its file exclusively) and is not read.
std::optional<std::string> crcOfImage(const std::string& image, long eaSize) {
    if (entryAt(image) != Entry::File) return std::nullopt;
    return crc32fileStrict(image, static_cast<uint32_t>(eaSize));
}

}  // namespace

std::string runEautil(std::string_view utility, std::string_view file, std::string_view outName,
                      std::string_view fileArgument) {
    size_t total = utility.size() + file.size() + outName.size();
    if (total > kMaxInvokeLength)
        return strf("* input parms to invoke are too long (%d)\neautil=%.*s\nfpn=%.*s\neatmpfile=%.*s\n", int(total),
                    int(utility.size()), utility.data(), int(file.size()), file.data(), int(outName.size()),
                    outName.data());
    // Split the EAs into the output file (/s) and leave them on the file
    // itself (/p). An argument vector needs no quoting of the names.
    std::string_view arg = fileArgument.empty() ? file : fileArgument;
    std::vector<std::string> argv{std::string(utility), std::string(arg), std::string(outName), "/p", "/s"};
    int rc = os::runProgram(argv);
    if (rc != 0) return strf("*invoke error: %d", rc);
    return {};
}

void deleteIfExists(std::string_view name, char site) {
    const std::string n(name);
    switch (entryAt(name)) {
    case Entry::None: return;
    case Entry::Link: {
        // The link itself goes; its target is neither opened nor changed.
        int rc = os::forceDelete(n);
        if (rc != 0) fatalMsg(119, " fatal error during (pt3) filedelete; rc=%d %s %c", rc, n.c_str(), site);
        return;
    }
    case Entry::File: break;
    }
    if (os::forceDelete(n) == 0) return;
    int rc = os::setAttributes(n, 0);
    if (rc != 0) fatalMsg(119, " fatal error during (pt1)filedelete; rc=%d %s %c", rc, n.c_str(), site);
    rc = os::forceDelete(n);
    if (rc != 0) fatalMsg(119, " fatal error during (pt3) filedelete; rc=%d %s %c", rc, n.c_str(), site);
}

std::string eaCrc(std::string_view path, long eaSize, long long fileSize, const os::EntryRef& ref) {
    const std::string& e1 = eaCrcSetup().tempName1;
    const std::string& e2 = eaCrcSetup().tempName2;
    const std::string& e3 = eaCrcSetup().tempName3;
    const std::string& utility = eaCrcSetup().utilityPath;
    // Without the set-up there are no temporary names to work with.
    if (eaCrcSetup().tempDir.empty() || utility.empty()) return "-1";
    // A signal or an early end of the process removes them too.
    for (const std::string* name : {&e1, &e2, &e3}) os::keepTemporary(*name);
    deleteIfExists(e1, '0');
    deleteIfExists(e2, '1');
    deleteIfExists(e3, '2');

    // A walked entry goes to the utility by its host path: exact whatever
    // its name holds.
    std::string hostFile;
    if (ref.valid()) {
        hostFile = os::hostPathOf(ref.dir);
        if (hostFile.empty() || hostFile.back() != '/') hostFile += '/';
        hostFile += ref.name;
    }
    std::string err = runEautil(utility, path, e1, hostFile);
    if (!err.empty()) warnMsg(1, "TOLVAN154: eautil1:%s\n", err.c_str());
    if (std::optional<std::string> crc = crcOfImage(e1, eaSize)) {
        deleteIfExists(e1, '3');
        return *crc;
    }
    if (fileSize > kMaxCopySize) return "-1";

    // The copy goes to a name created here exclusively, so that it is never
    // written through a link or into someone else's file.
    if (os::createExclusive(e2) != 0 || (ref.valid() ? os::copyWithEas(ref, e2) : os::copyWithEas(path, e2)) != 0) {
        deleteIfExists(e2, '4');
        return "-1";
    }
    err = runEautil(utility, e2, e1);
    if (!err.empty()) {
        warnMsg(1, "TOLVAN154: eautil2:%s\n", err.c_str());
        deleteIfExists(e1, '5');
        deleteIfExists(e2, '6');
        return "-1";
    }
    std::string result = "-1";
    if (std::optional<std::string> crc = crcOfImage(e1, eaSize)) {
        result = *crc;
        deleteIfExists(e1, '7');
    }
    deleteIfExists(e2, '8');
    return result;
}

}  // namespace tolvan
