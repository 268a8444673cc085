/*
 * Asks the os layer for facts about files and directories, through a walk's reference when there
 * is one and by path otherwise. Failures come back as codes or end the run, and for the full-name
 * lookup an option chooses between the two. Both "." helpers can go through that lookup, and the
 * pedantic flag, cached in the run's record, adds output to several functions. saveStdInfo and
 * restoreStdInfo form a pair around a read, so the record filled by the first must be kept for the
 * second.
 */
#include "entry/entry_details.h"

#include "base/messages.h"
#include "base/option_values.h"
#include "base/text.h"
#include "base/run.h"

namespace tolvan {

namespace {}  // namespace

// The run holds this record (base/run.h), so it has a name outside the file.
struct DetailState {
    int pedantic = -1;  // -1 not read yet
};

namespace {

DetailState& details() { return currentRun().details.get(); }

bool mf2Has(char c) { return ov(Opt::Mf2).find(c) != std::string::npos; }
}  // namespace

bool pedanticMode() {
    // Only the presence of the variable counts, not its value, so setting it to 0 also turns the
    // mode on. The answer is kept in the run's record, and a later change of the environment has
    // no effect on that run.
    if (details().pedantic < 0) details().pedantic = os::getEnv("tolvanPedanticMode").has_value() ? 1 : 0;
    return details().pedantic == 1;
}

int fullNameOf(int source, std::string_view name, std::string& out) {
    int rc = os::queryFullName(name, out);
    if (rc == 0) return 0;
    // A string_view need not end in a zero byte, which %s requires, so the name is copied for the
    // messages.
    std::string n(name);
    if (!mf2Has('8'))
        fatalMsg(146, " aborting, error getting full filename:'%s' (rc=%d) (src=%d) use /Mf2:8 to continue\n",
                 n.c_str(), rc, source);
    warnMsg(1, "TOLVAN146: warning, error getting full filename:'%s' (rc=%d) (src=%d) continuing because of /Mf2:8\n",
            n.c_str(), rc, source);
    return 1;
}

bool isOwnDotEntry(std::string_view directory, std::string_view name, std::string& fullName) {
    if (name != ".") return false;
    std::string built(directory);
    built += '.';
    if (fullNameOf(1, built, fullName) != 0) return false;
    if (!iendsWith(built, "\\.")) return false;
    // For the directory "C:\dir\" the built name is "C:\dir\."; without its last two characters it
    // is "C:\dir", and the full name must begin with that.
    return istartsWith(fullName, std::string_view(built).substr(0, built.size() - 2));
}

int dotEntryInfo(std::string_view directory, std::string& fullName, os::FileInfo& rec, os::DirRef dir) {
    std::string built(directory);
    built += '.';
    os::FileInfo info;
    int rc;
    if (dir != os::kNoDir) {
        // The walk's directory text is spelled as stored already.
        fullName.assign(directory);
        // "C:\" is three characters long and keeps its backslash, while "C:\dir\" loses it.
        if (fullName.size() > 3 && fullName.back() == '\\') fullName.pop_back();
        rc = os::queryDirInfo(dir, info);
    } else {
        if (fullNameOf(2, built, fullName) != 0) return 1;
        rc = os::queryPathInfo(fullName, info);
    }
    if (rc != 0) {
        errChannel(strf("DosQueryFileInfo error: return code = %u %s\n", unsigned(rc), fullName.c_str()));
        fatalMsg(991, "DosQueryFileInfo error: return code = %u fname='%s'\n", unsigned(rc), fullName.c_str());
    }
    // The fields are copied one by one so that the rest of rec, such as its name, stays as the
    // caller set it.
    rec.creation = info.creation;
    rec.lastAccess = info.lastAccess;
    rec.lastWrite = info.lastWrite;
    rec.size = info.size;
    rec.allocation = info.allocation;
    rec.attributes = info.attributes;
    rec.eaListSize = info.eaListSize;
    // The separator is added only where it is missing: "C:\dir" ends as "C:\dir\." and "C:\" as
    // "C:\." without a doubled backslash.
    if (fullName.empty() || fullName.back() != '\\') fullName += '\\';
    fullName += '.';
    if (rec.size != 0) {
        if (pedanticMode())
            outPrintf("tolvanPedanticMode:repairing %s entrySize:hi=%d lo=%d setting to zero\n", fullName.c_str(),
                      int(uint32_t(rec.size >> 32)), int(uint32_t(rec.size)));
        rec.size = 0;
    }
    return 0;
}

long exactEaSize(std::string_view path, const os::EntryRef& ref) {
    os::FileInfo info;
    int rc = ref.valid() ? os::queryEntryInfo(ref, info) : os::queryPathInfo(path, info);
    if (rc != 0) return -1;
    // An odd size cannot be halved exactly and ends the run. Otherwise 4 stands for an empty list
    // and gives 0, and a list size of 120 gives 60.
    if (info.eaListSize & 1) {
        std::string p(path);
        fatalMsg(126, "please report ODDEAs: %5d %s\n", int(info.eaListSize), p.c_str());
    }
    if (info.eaListSize == 4) return 0;
    return long(info.eaListSize / 2);
}

namespace {
// "\\server\share\" with nothing after the share name.
bool isUncShareRoot(std::string_view d) {
    // In "\\srv\share\" the separators after server and share are at 5 and 11 and the length is
    // 12, so it is a share root. In "\\srv\share\dir\" more text follows position 11, so it is
    // not.
    if (d.size() < 3 || d[0] != '\\' || d[1] != '\\') return false;
    size_t s = d.find('\\', 2);
    if (s == std::string_view::npos || s == 2) return false;
    size_t e = d.find('\\', s + 1);
    return e != std::string_view::npos && e > s + 1 && e + 1 == d.size();
}
// "X:\": without its '\' the text would name the drive's current directory.
bool isDriveRoot(std::string_view d) { return d.size() == 3 && d[1] == ':' && d[2] == '\\'; }
}  // namespace

void dirNodeInfo(std::string_view dirText, int& date, int& time, long& attributes, long& eaSize, os::DirRef dir) {
    os::FileInfo info;
    auto fill = [&](const os::FileInfo& i) {
        date = i.lastWrite.date;
        time = i.lastWrite.time;
        attributes = long(i.attributes);
        eaSize = i.eaListSize == 4 ? 0 : long(i.eaListSize / 2);
    };
    // Every directory here has its "." entry: a known one answers at once.
    if (dir != os::kNoDir && os::queryDirInfo(dir, info) == 0) {
        fill(info);
        return;
    }
    std::string_view bare = dirText;
    if (!bare.empty() && bare.back() == '\\') bare.remove_suffix(1);
    // Roots are never asked for without their backslash. When this query fails for another
    // directory, control falls through to the query with the full text and the search for a "."
    // entry.
    if (!isUncShareRoot(dirText) && !isDriveRoot(dirText) && !bare.empty() && os::queryPathInfo(bare, info) == 0) {
        fill(info);
        return;
    }
    int rc = os::queryPathInfo(dirText, info);
    std::string d(dirText);
    if (rc != 0) {
        errChannel(strf("DosQueryPathInfo error: return code = %u %s\n", unsigned(rc), d.c_str()));
        endRun(1);
    }
    // Look for the directory's "." entry among its one-character names.
    os::DirSearch search;
    os::FileInfo e;
    bool dot = false;
    // Any code but 0 from this call skips the loop, and the directory then counts as having no "."
    // entry.
    int frc = search.findFirst(d + "?", os::kAttrDirectory | os::kAttrHidden | os::kAttrSystem, e);
    while (frc == 0) {
        if (e.name == "." && (e.attributes & os::kAttrDirectory)) {
            dot = true;
            break;
        }
        frc = search.findNext(e);
        if (frc != 0 && frc != os::kNoMoreFiles) {
            errChannel(strf("DosFindNext error: return code = %u\n", unsigned(frc)));
            errChannel("fatal error\n");
            endRun(1);
        }
    }
    if (!dot) {
        // The path query above succeeded, but its result is not passed on without a "." entry.
        date = time = -1;
        attributes = eaSize = -1;
        if (pedanticMode())
            outPrintf("tolvanPedanticMode:fat root dir detected on: '%s' date/time/attr will be '*'\n", d.c_str());
        return;
    }
    fill(info);
}

int openForReading(os::InFile& f, std::string_view path, const os::EntryRef& ref, bool keepTimes) {
    if (ref.valid()) return f.open(ref, keepTimes);
    return f.open(path);
}

int canReadFile(std::string_view path, int64_t expectedSize, bool warn, const os::EntryRef& ref) {
    os::InFile f;
    if (openForReading(f, path, ref) != 0) {
        if (warn) {
            std::string p(path);
            warnMsg(1, "canReadFile: can NOT read file:%s\n", p.c_str());
        }
        return 0;
    }
    // The size is measured on the open file, so it is compared as it is now and not as a listing
    // gave it.
    int64_t size = f.seekEnd();
    f.close();
    return (expectedSize == -1 || expectedSize == size) ? 1 : 0;
}

int setAttrWord(std::string_view path, uint32_t attributes) {
    os::FileInfo info;
    int rc = os::queryPathInfo(path, info);
    if (rc != 0) return rc;
    // The word is written as a whole, so its high half must be read back first: a stored
    // 0x00010020 with attributes 0x21 becomes 0x00010021.
    uint32_t word = (info.attributes & 0xFFFF0000u) | (attributes & 0xFFFFu);
    return os::setAttributes(path, word);
}

int saveStdInfo(std::string_view path, os::FileInfo& out) {
    int rc = os::queryPathInfo(path, out);
    if (rc != 0) errChannel(strf("DosQueryFileInfo error: return code = %u\n", unsigned(rc)));
    return rc;
}

int restoreStdInfo(std::string_view path, const os::FileInfo& saved) {
    int rc = os::setTimes(path, saved);
    if (rc != 0) {
        std::string p(path);
        // The three silent codes are still returned to the caller and still shown in pedantic
        // mode.
        if (rc != 19 && rc != 32 && rc != 87)
            errChannel(strf("DosSetPathInfo error: return code = %u %s\n", unsigned(rc), p.c_str()));
        if (pedanticMode()) outPrintf("tolvanPedanticMode:rfat:DosSetPathInfo rc=%u %s", unsigned(rc), p.c_str());
    }
    return rc;
}

int closeAndRestore(os::InFile& file, bool skip, std::string_view path, const os::FileInfo& saved) {
    // The file is closed in either case. With skip the saved record is not used and the result is
    // 0.
    file.close();
    return skip ? 0 : restoreStdInfo(path, saved);
}

}  // namespace tolvan
