/*
 * Turns the run's found list into the uniform records that the export writers print. The
 * constructor takes pointers to the found entries, works out the host path of each directory once
 * and, on request, gathers the extra facts in one batch. describe then combines these tables for
 * one index and writes only to its output and locals, so it can run on several threads. The found
 * entries must outlive the source, because it keeps pointers to them and not copies.
 */
#include "export/export_source.h"

#include <cstring>

namespace tolvan {

namespace {

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

}  // namespace

const char* exportTypeName(ExportType t) {
    switch (t) {
    case ExportType::File: return "file";
    case ExportType::Directory: return "directory";
    case ExportType::Link: return "link";
    case ExportType::Other: return "other";
    }
    return "other";
}

const char* crcStatus(std::string_view f) {
    if (f.empty()) return "unreadable";
    if (f == "0") return "empty";
    if (f == "-1") return "unreadable";
    if (f == "-2") return "not-requested";
    if (f == "-3") return "outside-size-range";
    if (f == "-4") return "excluded";
    if (f == "-5") return "too-large";
    // The exact codes must be tested before this catch-all for negative texts: "-7" gives
    // "not-computed", while "1A2B3C4D" passes on to "ok".
    if (f[0] == '-') return "not-computed";
    return "ok";
}

ExportSource::ExportSource(bool withFacts) {
    entries_.reserve(size_t(found().count > 0 ? found().count : 0));
    os::DirRef last = os::kNoDir;
    for (long i = 0; i < found().count; ++i) {
        const FileEntry* e = &found().at(i);
        entries_.push_back(e);
        // Remembering the last directory spares the map lookup for a row of entries from the same
        // one.
        if (e->dir == os::kNoDir || e->dir == last) continue;
        last = e->dir;
        if (hostDirs_.count(e->dir)) continue;
        std::string h = os::hostPathOf(e->dir);
        // The root stays "/", and other paths lose a trailing slash, so that describe can add
        // exactly one.
        if (h.size() > 1 && h.back() == '/') h.pop_back();
        hostDirs_.emplace(e->dir, std::move(h));
    }
    if (!withFacts) return;
    std::vector<os::FactsRequest> rq(entries_.size());
    // Sized up front because requests may hold views into these strings, which must neither move
    // nor be freed before entryFacts has read them.
    std::vector<std::string> names(entries_.size());
    std::string scratch;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const FileEntry& e = *entries_[i];
        os::EntryRef ref = entryRefOf(e, scratch);
        if (ref.dir == os::kNoDir) {
            rq[i].path = std::string(e.pDirName) + e.pName;
        } else {
            // Names made in scratch need a home of their own.
            if (ref.name.data() == scratch.data()) {
                names[i] = scratch;
                ref.name = names[i];
            }
            rq[i].ref = ref;
        }
    }
    facts_ = os::entryFacts(rq);
}

void ExportSource::describe(size_t i, ExportEntry& out) const {
    const FileEntry& e = *entries_[i];
    out.entry = &e;
    out.programPath.assign(e.pDirName);
    out.programPath += e.pName;
    std::string dirScratch;
    // The name in ref may point into dirScratch, so that string has to live until the name is
    // appended to the host path.
    os::EntryRef ref = entryRefOf(e, dirScratch);
    out.dot = std::strcmp(e.pName, ".") == 0;
    out.dotDot = std::strcmp(e.pName, "..") == 0;
    if (e.dir == os::kNoDir) {
        // An entry made outside a walk: reached by its path.
        out.hostPath = os::toHostPath(out.programPath);
        size_t slash = out.hostPath.rfind('/');
        out.hostDir = slash == std::string::npos ? std::string() : out.hostPath.substr(0, slash == 0 ? 1 : slash);
    } else {
        out.hostDir = hostDirs_.at(e.dir);
    }
    if (e.dir == os::kNoDir) {
    } else if (out.dot) {
        out.hostPath = out.hostDir;
    } else {
        out.hostPath = out.hostDir;
        if (out.hostPath != "/") out.hostPath += '/';
        out.hostPath += ref.name;
    }
    size_t slash = out.hostPath.rfind('/');
    // Except for ".", this is a view into out.hostPath and holds only while that string is
    // unchanged. "/a/b.txt" gives "b.txt".
    out.hostName = out.dot ? std::string_view(".")
                           : std::string_view(out.hostPath).substr(slash == std::string::npos ? 0 : slash + 1);
    out.attributes = e.attributes;
    out.size = e.size;
    out.eaSize = e.eaSize;
    out.crc = trimmed(fileCrcText(e));
    out.eaCrc = trimmed(eaCrcText(e));
    out.hits = e.schCount;
    out.facts = i < facts_.size() && facts_[i].ok ? &facts_[i] : nullptr;
    // The directory bit is tested first, so an entry with both bits is a directory. Without facts
    // the mode cannot be checked, and an entry with neither bit is given as File.
    if (out.attributes & 0x10)
        out.type = ExportType::Directory;
    else if (out.attributes & 0x400)
        out.type = ExportType::Link;
    else if (out.facts && (out.facts->mode & 0170000) != 0100000)
        out.type = ExportType::Other;
    else
        out.type = ExportType::File;
}

std::string ExportSource::linkTarget(const ExportEntry& e) const {
    std::string target;
    if (e.type != ExportType::Link) return target;
    std::string s;
    os::EntryRef ref = entryRefOf(*e.entry, s);
    if (ref.dir == os::kNoDir) return target;
    if (os::readLinkText(ref, target) != 0) target.clear();
    return target;
}

}  // namespace tolvan
