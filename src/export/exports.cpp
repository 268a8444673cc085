/*
 * Writes a run's results in machine-readable forms: an ncdu tree, JSON lines, a list of host paths
 * ended by zero bytes, and JSON lines for the changes of a snapshot compare. The calls build on
 * each other through a record held by the run: checkExports chooses the targets, openExports gives
 * each its stream, and then either writeExports prints the found list or exportChange is called
 * per change and finishChangeExport closes the output. When an export takes standard output, the
 * other writers are moved to a sink so that their text cannot mix with it.
 */
#include "export/exports.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/run_state.h"
#include "base/text.h"
#include "export/export_source.h"
#include "export/json_text.h"
#include "records/dir_request.h"
#include "base/run.h"

namespace tolvan {

namespace {

// One requested export. The value is the option's text as given, from which checkExports takes the
// file name; the stream stays null until openExports has run.
struct Target {
    Opt opt = Opt::None;
    const char* optionName = "";
    std::string value;
    bool toStdout = false;
    std::string fileName, subopts;
    os::OutStream* out = nullptr;
};

}  // namespace

// The run holds this record (base/run.h), so it has a name outside the file.
struct ExportState {
    // targetOf and the changes member hand out pointers into this vector, so it must not grow once
    // openExports has run.
    std::vector<Target> targets;
    bool reportsWanted = true;
    bool snapshotMode = false;
    std::unique_ptr<os::OutStream> sink;  // where reports go when standard output holds an export
    // The change export of a snapshot compare.
    Target* changes = nullptr;
    std::string changeBuf;
    long added = 0, deleted = 0, changed = 0;
};

namespace {

ExportState& ex() { return currentRun().exports.get(); }

// Sub-options of an export file: N (the default, a new file) or O.
std::string exportLetters(std::string_view letters, std::string_view optionName) {
    // Accepted letters are returned unchanged. A refusal is returned in the same string, as a
    // message that begins with '!'.
    std::string seen;
    for (char c : letters) {
        char u = upperAscii(c);
        if ((u != 'N' && u != 'O') || seen.find(u) != std::string::npos)
            return strf("!error processing '%.*s%.*s' only one of N or O may follow the file name",
                        int(optionName.size()), optionName.data(), int(letters.size()), letters.data());
        seen += u;
    }
    return std::string(letters);
}

bool isStdoutValue(const std::string& v) { return v == "-" || iequals(v, "stdout:"); }

// Buffered writes to a stream, in blocks.
class Writer {
  public:
    // The room beyond one block takes the text that overshoots the limit before the next
    // maybeFlush, so the buffer rarely has to be reallocated.
    explicit Writer(os::OutStream* out) : out_(out) { buf.reserve(kBlock + 4096); }
    // The last partial block is written here, so the stream must outlive the Writer.
    ~Writer() { flush(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void maybeFlush() {
        if (buf.size() >= kBlock) flush();
    }
    void flush() {
        if (!buf.empty() && out_) out_->write(buf);
        buf.clear();
    }
    std::string buf;

  private:
    static constexpr size_t kBlock = 1 << 20;
    os::OutStream* out_;
};

void appendTime(std::string& b, const char* key, const os::EntryFacts* f, const os::TimeNs os::EntryFacts::*member) {
    b += ",\"";
    b += key;
    b += "\":";
    // Missing facts and a time the system does not know both give null, so the key is present in
    // either case.
    if (f && (f->*member).known) {
        b += '"';
        b += os::isoLocalTime(f->*member);
        b += '"';
    } else {
        b += "null";
    }
}

void appendCrc(std::string& b, const char* key, std::string_view field) {
    b += ",\"";
    b += key;
    b += "\":{\"status\":\"";
    const char* status = crcStatus(field);
    b += status;
    b += "\",\"value\":";
    // "0" passes this test as a value, so an empty file shows status "empty" with value "0", while
    // "-2" shows "not-requested" with null.
    if (field.empty() || field[0] == '-') {
        b += "null";
    } else {
        b += '"';
        b += field;
        b += '"';
    }
    b += '}';
}

void jsonLinesHeader(std::string& b) {
    b += "{\"type\":\"header\",\"program\":\"tolvan\",\"version\":";
    appendJsonText(b, kVersion);
    b += ",\"run_time\":\"";
    b += os::isoLocalTime(os::TimeNs{int64_t(run().startTime), 0, true});
    b += "\",\"command_line\":";
    std::string_view line = run().combinedLine;
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    appendJsonText(b, line);
    b += ",\"requests\":[";
    for (size_t i = 0; i < dirRequests().size(); ++i) {
        if (i) b += ',';
        appendJsonText(b, dirRequests()[i].spec);
    }
    b += "]}\n";
}

struct Totals {
    uint64_t entries = 0, directories = 0, files = 0, bytes = 0, allocated = 0, eaBytes = 0;
};

void addTotals(Totals& t, const ExportEntry& e) {
    ++t.entries;
    // Links and special files count as files here. A directory adds nothing to the byte and
    // allocation sums.
    if (e.type == ExportType::Directory) {
        ++t.directories;
    } else {
        ++t.files;
        t.bytes += e.size;
    }
    if (e.facts && e.type != ExportType::Directory) t.allocated += e.facts->allocated;
    // A negative size such as -1 would turn into a huge unsigned number and spoil the sum.
    if (e.eaSize > 0) t.eaBytes += uint64_t(e.eaSize);
}

void jsonLinesEntry(std::string& b, const ExportSource& src, const ExportEntry& e, bool searched) {
    b += "{\"type\":\"entry\",\"path\":";
    appendJsonText(b, e.programPath);
    b += ",\"host_path\":";
    appendJsonText(b, e.hostPath);
    b += ",\"kind\":\"";
    b += exportTypeName(e.type);
    b += "\",\"size\":";
    appendNumber(b, e.size);
    b += ",\"allocated\":";
    if (e.facts)
        appendNumber(b, e.type == ExportType::Directory ? 0 : e.facts->allocated);
    else
        b += "null";
    appendTime(b, "last_write", e.facts, &os::EntryFacts::write);
    appendTime(b, "last_access", e.facts, &os::EntryFacts::access);
    appendTime(b, "creation", e.facts, &os::EntryFacts::creation);
    b += ",\"attributes\":\"";
    b += attrLetters(e.attributes);
    b += "\",\"ea_size\":";
    appendSigned(b, e.eaSize);
    appendCrc(b, "crc", e.crc);
    appendCrc(b, "ea_crc", e.eaCrc);
    b += ",\"hits\":";
    // Here null says that no search was made, while 0 says that a search found nothing.
    if (searched)
        appendSigned(b, e.hits);
    else
        b += "null";
    b += ",\"link_target\":";
    if (e.type == ExportType::Link)
        appendJsonText(b, src.linkTarget(e));
    else
        b += "null";
    b += "}\n";
}

void jsonLinesTotals(std::string& b, const Totals& t) {
    b += "{\"type\":\"totals\",\"entries\":";
    appendNumber(b, t.entries);
    b += ",\"directories\":";
    appendNumber(b, t.directories);
    b += ",\"files\":";
    appendNumber(b, t.files);
    b += ",\"bytes\":";
    appendNumber(b, t.bytes);
    b += ",\"allocated\":";
    appendNumber(b, t.allocated);
    b += ",\"ea_bytes\":";
    appendNumber(b, t.eaBytes);
    b += "}\n";
}

// ----- ncdu

struct NcduNode {
    std::string path;            // host path
    long entry = -1;             // the admitted entry of the directory itself
    std::vector<long> children;  // entry index i as i, node n as -(n + 1)
};

// Repeated calls end at "/": "/a/b" gives "/a", "/a" gives "/", and "/" gives itself.
std::string parentOf(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return p.substr(0, slash);
}

bool within(const std::string& p, const std::string& root) {
    if (root == "/") return true;
    // The character after the root must be a slash, so "/a/bc" is not within "/a/b" although it
    // begins with the same text.
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
}

// Directories carry no inode: ncdu takes an inode with several links for
// a hard link, and every directory has several.
void ncduFacts(std::string& b, const os::EntryFacts* f, bool dir) {
    if (!f) return;
    if (!dir) {
        b += ",\"ino\":";
        appendNumber(b, f->ino);
        b += ",\"nlink\":";
        appendNumber(b, f->nlink);
        if (f->nlink > 1) b += ",\"hlnkc\":true";
    }
    b += ",\"uid\":";
    appendNumber(b, f->uid);
    b += ",\"gid\":";
    appendNumber(b, f->gid);
    b += ",\"mode\":";
    appendNumber(b, f->mode);
    b += ",\"mtime\":";
    appendSigned(b, f->write.sec);
}

// Rebuilds a tree from the flat list in three steps: entries become nodes or leaf children, a
// common root is found and the gaps below it are filled, and the tree is written depth first.
// Nodes keep entry indexes and not descriptions, so an entry is described again when it is
// written.
void writeNcdu(const ExportSource& src, os::OutStream* out) {
    std::vector<NcduNode> nodes;
    std::unordered_map<std::string, long> index;
    auto nodeOf = [&](const std::string& path) {
        auto it = index.find(path);
        if (it != index.end()) return it->second;
        long n = long(nodes.size());
        // This may move the whole vector. Callers therefore keep the returned index and look the
        // node up again instead of holding a reference across a call.
        nodes.push_back(NcduNode{path, -1, {}});
        index.emplace(path, n);
        return n;
    };
    ExportEntry e;
    for (size_t i = 0; i < src.size(); ++i) {
        src.describe(i, e);
        if (e.dotDot) continue;  // the parent: outside the tree, size 0
        if (e.dot || e.type == ExportType::Directory) {
            long n = nodeOf(e.hostPath);
            // A directory can occur both in its parent's listing and as its own "." entry. The
            // first one seen supplies the facts, and the second adds no further node.
            if (nodes[size_t(n)].entry < 0) nodes[size_t(n)].entry = long(i);
            if (!e.dot) nodeOf(e.hostDir);
        } else {
            long p = nodeOf(e.hostDir);
            nodes[size_t(p)].children.push_back(long(i));
        }
    }
    if (nodes.empty()) nodes.push_back(NcduNode{"/", -1, {}});
    // Starting from "/a/b/c", a node "/a/d" makes the root climb over "/a/b" to "/a". The climb
    // must end, because within accepts any path for "/".
    std::string root = nodes[0].path;
    for (const NcduNode& n : nodes)
        while (!within(n.path, root)) root = parentOf(root);
    long rootNode = nodeOf(root);
    // The size is read anew on each round because nodeOf may append a missing parent, which then
    // needs a parent too. With root "/a" and a node "/a/b/c", the node "/a/b" is added here and
    // later hung under "/a".
    for (size_t n = 0; n < nodes.size(); ++n) {
        if (long(n) == rootNode) continue;
        std::string parent = parentOf(nodes[n].path);
        long p = nodeOf(parent);
        // The extra 1 keeps node 0 apart from entry 0: node 0 is stored as -1 and node 3 as -4.
        nodes[size_t(p)].children.push_back(-long(n) - 1);
    }
    Writer w(out);
    std::string& b = w.buf;
    b += "[1,2,{\"progname\":\"tolvan\",\"progver\":";
    appendRawJsonText(b, kVersion);
    b += ",\"timestamp\":";
    appendSigned(b, int64_t(run().startTime));
    b += "},\n";
    // Opens the directory's array and leaves it open; the loop below writes the closing bracket
    // after the last child. The shared e is overwritten, so its former contents must not be needed
    // after a call.
    auto dirInfo = [&](long n, bool isRoot) {
        const NcduNode& node = nodes[size_t(n)];
        b += "[{\"name\":";
        if (isRoot) {
            appendRawJsonText(b, node.path);
        } else {
            size_t slash = node.path.rfind('/');
            appendRawJsonText(b, std::string_view(node.path).substr(slash + 1));
        }
        b += ",\"asize\":0,\"dsize\":0";
        if (node.entry >= 0) {
            src.describe(size_t(node.entry), e);
            // Only the root carries the device number; the nodes below it are written without one.
            if (isRoot && e.facts) {
                b += ",\"dev\":";
                appendNumber(b, e.facts->dev);
            }
            ncduFacts(b, e.facts, true);
        }
        b += '}';
    };
    // Depth first without recursion: trees may be deeper than any stack.
    std::vector<std::pair<long, size_t>> stack;
    dirInfo(rootNode, true);
    stack.emplace_back(rootNode, 0);
    while (!stack.empty()) {
        // Both names refer to the top element of the stack, which emplace_back may move. That is
        // why next is advanced before a child is pushed and neither is used afterwards.
        auto& [n, next] = stack.back();
        const NcduNode& node = nodes[size_t(n)];
        if (next == node.children.size()) {
            b += ']';
            stack.pop_back();
            continue;
        }
        long c = node.children[next++];
        b += ",\n";
        if (c < 0) {
            long child = -c - 1;
            dirInfo(child, false);
            stack.emplace_back(child, 0);
        } else {
            src.describe(size_t(c), e);
            b += "{\"name\":";
            appendRawJsonText(b, e.hostName);
            b += ",\"asize\":";
            appendNumber(b, e.size);
            b += ",\"dsize\":";
            appendNumber(b, e.facts ? e.facts->allocated : 0);
            ncduFacts(b, e.facts, false);
            if (e.type != ExportType::File) b += ",\"notreg\":true";
            b += '}';
        }
        w.maybeFlush();
    }
    // Closes the outer array opened with the header. The text still in the buffer goes out when w
    // is destroyed on return.
    b += "]\n";
}

Target* targetOf(Opt o) {
    for (Target& t : ex().targets)
        if (t.opt == o) return &t;
    return nullptr;
}

bool searched() { return !ov(Opt::Sch).empty(); }

}  // namespace

void checkExports(bool snapshotMode) {
    // The whole record is replaced, so targets, counters and buffered text from an earlier use in
    // the same run cannot leak into this one.
    ex() = ExportState{};
    ex().snapshotMode = snapshotMode;
    struct Choice {
        Opt opt;
        const char* name;
    };
    std::vector<Choice> choices;
    if (snapshotMode)
        choices = {{Opt::Oxj, "/Oxj:"}};
    else
        choices = {{Opt::Oxn, "/Oxn:"}, {Opt::Oxj, "/Oxj:"}, {Opt::Ox0, "/Ox0:"}};
    for (const Choice& c : choices) {
        const std::string& v = ov(c.opt);
        if (v.empty()) continue;
        Target t;
        t.opt = c.opt;
        t.optionName = c.name;
        t.value = v;
        t.toStdout = isStdoutValue(v);
        // The name ends at the first '/', so "out.json/O" is compared below as "out.json".
        t.fileName = v.substr(0, v.find('/'));
        ex().targets.push_back(std::move(t));
    }
    // Each export needs a stream of its own.
    for (size_t i = 0; i < ex().targets.size(); ++i) {
        const Target& t = ex().targets[i];
        auto clash = [&](const char* other, const std::string& otherValue) {
            fatalMsg(176, "%s%s names the same output as %s%s", t.optionName, t.value.c_str(), other,
                     otherValue.c_str());
        };
        for (size_t k = 0; k < i; ++k) {
            const Target& u = ex().targets[k];
            // Two exports to standard output clash, as do two files whose names differ at most in
            // case. A file and standard output do not.
            if ((t.toStdout && u.toStdout) || (!t.toStdout && !u.toStdout && iequals(t.fileName, u.fileName)))
                clash(u.optionName, u.value);
        }
        auto nameOf = [](const std::string& v) { return v.substr(0, v.find('/')); };
        if (!t.toStdout && iequals(t.fileName, nameOf(ov(Opt::Of)))) clash("/Of:", ov(Opt::Of));
        if (!t.toStdout && !snapshotMode && iequals(t.fileName, nameOf(ov(Opt::Pfof)))) clash("/Pfof:", ov(Opt::Pfof));
    }
    // File targets are checked only after the loop above has found no clash among the outputs.
    for (Target& t : ex().targets)
        if (!t.toStdout) checkOutFile({t.optionName, t.value, exportLetters}, t.fileName, t.subopts);
}

void openExports() {
    for (Target& t : ex().targets) {
        if (t.toStdout) {
            // The export must take the stream before io().stdOut is replaced below. checkExports
            // admits one target on standard output, so no second one can pick up the sink here.
            t.out = io().stdOut;
            // Standard output holds the export alone.
            if (!ex().sink) ex().sink = os::OutStream::openFile(os::toProgramPath("/dev/null"), false);
            if (!ex().sink) ex().sink = os::OutStream::memory();
            // The comparisons with io().stdOut must come before it is replaced. Reports are marked
            // unwanted only if they were bound for standard output; those going elsewhere
            // continue.
            if (io().curOut == io().stdOut) {
                ex().reportsWanted = false;
                io().curOut = ex().sink.get();
                for (auto& s : outFiles().reportStream)
                    if (s == io().stdOut) s = ex().sink.get();
            }
            if (io().pfOut == io().stdOut) io().pfOut = ex().sink.get();
            // Every other writer of standard output (process information,
            // statistics) goes to the sink too; the export keeps the stream.
            io().stdOut = ex().sink.get();
        } else {
            openOutFile({t.optionName, t.value, exportLetters}, t.fileName, t.subopts, t.out, false);
        }
    }
    // The header waits in the change buffer and is written together with the first full block or,
    // at the latest, by finishChangeExport.
    if (ex().snapshotMode) {
        ex().changes = targetOf(Opt::Oxj);
        if (ex().changes) jsonLinesHeader(ex().changeBuf);
    }
}

bool reportsWanted() { return ex().reportsWanted; }

void writeExports() {
    // In snapshot mode the output is produced by exportChange and finishChangeExport instead.
    if (ex().targets.empty() || ex().snapshotMode) return;
    Target* ncdu = targetOf(Opt::Oxn);
    Target* lines = targetOf(Opt::Oxj);
    Target* nul = targetOf(Opt::Ox0);
    // The list of paths needs no facts, so the pass that gathers them is made only for the other
    // two formats.
    ExportSource src(ncdu || lines);
    if (ncdu) writeNcdu(src, ncdu->out);
    if (!lines && !nul) return;
    // Blocks of entries are formatted on several threads and written in
    // order.
    const bool withHits = searched();
    const size_t n = src.size();
    const size_t workers = std::clamp<size_t>(os::usableProcessors(), 1, 8);
    constexpr size_t kBlock = 8192;
    struct Part {
        std::string json, nul;
        Totals totals;
    };
    std::vector<Part> parts(workers);
    auto format = [&](Part& p, size_t from, size_t to) {
        // The texts start afresh in each round, but the totals are left alone: they grow over all
        // rounds and are added together at the end. Each worker has a Part of its own, so no lock
        // is needed.
        p.json.clear();
        p.nul.clear();
        ExportEntry e;
        for (size_t i = from; i < to; ++i) {
            src.describe(i, e);
            if (lines) {
                jsonLinesEntry(p.json, src, e, withHits);
                addTotals(p.totals, e);
            }
            if (nul) {
                p.nul += e.hostPath;
                p.nul += '\0';
            }
        }
    };
    if (lines) {
        std::string head;
        jsonLinesHeader(head);
        lines->out->write(head);
    }
    // With 20000 entries and 2 workers, the first round formats 0 to 8191 and 8192 to 16383. The
    // second starts at 16384, where worker 0 takes the last 3616 entries and worker 1 gets an
    // empty range.
    for (size_t base = 0; base < n; base += kBlock * workers) {
        os::runShares(workers, [&](size_t w) {
            size_t from = std::min(n, base + w * kBlock), to = std::min(n, from + kBlock);
            if (w == 0 || from < to) format(parts[w], from, to);
        });
        // Writing the parts by worker number keeps the entry order. The bound also leaves out a
        // part that was not refilled in the last round and still holds text from the one before.
        for (size_t w = 0; w < workers && base + w * kBlock < n; ++w) {
            if (lines) lines->out->write(parts[w].json);
            if (nul) nul->out->write(parts[w].nul);
        }
    }
    if (lines) {
        Totals totals;
        for (const Part& p : parts) {
            totals.entries += p.totals.entries;
            totals.directories += p.totals.directories;
            totals.files += p.totals.files;
            totals.bytes += p.totals.bytes;
            totals.allocated += p.totals.allocated;
            totals.eaBytes += p.totals.eaBytes;
        }
        std::string tail;
        jsonLinesTotals(tail, totals);
        lines->out->write(tail);
    }
}

bool changeExportWanted() { return ex().changes != nullptr; }

void exportChange(std::string_view kind, std::string_view path, const std::vector<ExportChangeField>& fields) {
    if (!ex().changes) return;
    std::string& b = ex().changeBuf;
    // Any kind other than "added" and "deleted" is counted as changed, while its text is written
    // as given.
    if (kind == "added")
        ++ex().added;
    else if (kind == "deleted")
        ++ex().deleted;
    else
        ++ex().changed;
    b += "{\"type\":\"change\",\"change\":\"";
    b += kind;
    b += "\",\"path\":";
    appendJsonText(b, path);
    b += ",\"fields\":{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) b += ',';
        appendJsonText(b, fields[i].name);
        b += ":{\"old\":";
        appendJsonText(b, fields[i].oldValue);
        b += ",\"new\":";
        appendJsonText(b, fields[i].newValue);
        b += '}';
    }
    b += "}}\n";
    // Full blocks go out at 1 MiB, always after a complete line, which keeps memory use bounded on
    // long compares.
    if (b.size() >= (1 << 20)) {
        ex().changes->out->write(b);
        b.clear();
    }
}

void finishChangeExport() {
    if (!ex().changes) return;
    std::string& b = ex().changeBuf;
    // To be called once, after the last change: it writes the counts and whatever is still
    // buffered, and does not reset the counters.
    b += strf("{\"type\":\"totals\",\"added\":%ld,\"deleted\":%ld,\"changed\":%ld}\n", ex().added, ex().deleted,
              ex().changed);
    ex().changes->out->write(b);
    b.clear();
}

}  // namespace tolvan
