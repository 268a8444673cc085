/*
 * Decides where a run's report and preview text goes: it splits the output option values into
 * names and sub-option letters, opens the streams, and points the current output, the preview
 * output and the per-report slots at them. Set-up takes two passes, checking the names first and
 * opening them after, so a value refused in the first pass ends the run before an output file is
 * opened. One list in OutFiles owns the opened streams, while the slots are plain pointers that
 * may share a stream or mean standard output. End banners have to be written before the streams
 * are closed.
 */
#include "base/out_files.h"

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"

namespace tolvan {

namespace {

const char kFileLetters[] = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// A banner's line of 79 stars.
constexpr std::string_view kStarLine =
    "*******************************************************************************\n";

// Only the text is upper-cased, so `letter` has to be passed as a capital.
bool hasLetter(std::string_view subopts, char letter) {
    for (char c : subopts)
        if (upperAscii(c) == letter) return true;
    return false;
}

// An empty /Ve value gives '\0' - '0', that is -48, which stays below the 6 that the trace lines
// ask for.
int veLevel() { return ovc(Opt::Ve) - '0'; }

// Whether two output-file names name one file: equal without regard to
// case, or, spelled differently, with equal full names.
bool sameFileName(const std::string& a, const std::string& b) {
    if (iequals(a, b)) return true;
    // stdout: is not a path, so it is ruled out before full names are looked up. A lookup that
    // fails below counts as two different files.
    if (iequals(a, "stdout:") || iequals(b, "stdout:")) return false;
    std::string fullA, fullB;
    return os::queryFullName(a, fullA) == 0 && os::queryFullName(b, fullB) == 0 && iequals(fullA, fullB);
}

void writeBegBanner(os::OutStream& out, const std::string& value) {
    out.write(kStarLine);
    out.write(strf("BEG tolvan_invocation @ %s %s (file:%s)\n", run().dateText.c_str(), run().runTimeText.c_str(),
                   value.c_str()));
    out.write(std::string(kStarLine) + "\n");
}

void writeEndBanner(os::OutStream& out) {
    out.write(kStarLine);
    out.write("END tolvan_invocation\n");
    out.write(std::string(kStarLine) + "\n");
}

}  // namespace

// The first slash divides the value. "x.txt/T" gives the name x.txt and, with none of A, N and O
// present, the sub-options "/TN"; a bare "x.txt" gets "/N" and a bare "stdout:" gets "/A". Nothing
// is opened here; openOutFile runs the same check again just before opening.
void checkOutFile(const OutFileValue& v, std::string& nameOut, std::string& suboptsOut) {
    const char* optionName = v.optionName;
    const std::string& value = v.value;
    std::string subopts = "/N";
    std::string name;
    size_t slash = value.find('/');
    if (slash != std::string::npos) {
        std::string text = value.substr(slash);
        if (text.size() > 10 || text == "/") fatalMsg(106, "'%s%s' is malformed", optionName, value.c_str());
        if (slash == 0) fatalMsg(106, "'%s%s' missing filename", optionName, value.c_str());
        name = value.substr(0, slash);
        // The result is used only for its error mark. The sub-options kept are the text as typed,
        // slash and case included, so later tests must ignore case.
        std::string checked = v.check(text.substr(1), optionName);
        if (!checked.empty() && checked[0] == '!') fatalMsg(106, "%s", checked.c_str() + 1);
        subopts = text;
    } else {
        name = value;
        if (iequals(name, "stdout:")) subopts = "/A";
    }
    int ano = 0;
    for (char c : subopts) {
        char u = upperAscii(c);
        if (u == 'A' || u == 'N' || u == 'O') ++ano;
    }
    if (ano == 0) subopts += 'N';
    if (ano > 1)
        fatalMsg(106, "%s%s illegal option combo '%s';\n  Only 1 of the following:'ANO' can be used at a time",
                 optionName, value.c_str(), value.c_str());
    nameOut = name;
    suboptsOut = subopts;
    bool isStdout = iequals(name, "stdout:");
    if (isStdout) {
        if (!hasLetter(subopts, 'A'))
            fatalMsg(106, "%s%s '%s' illegal option 'A' with stdout:", optionName, value.c_str(), name.c_str());
    } else if (hasLetter(subopts, 'N') && os::fileExists(name)) {
        fatalMsg(106,
                 "%s%s '%s' already exists\n     note to OVERWRITE an existing file use option %s%s/O\n"
                 "          to append to an existing file use option %s%s/A\n",
                 optionName, value.c_str(), name.c_str(), optionName, name.c_str(), optionName, name.c_str());
    }
}

// The caller has to point `slot` at a stream beforehand: stdout: leaves it alone, and the banner
// is written through it either way.
void openOutFile(const OutFileValue& v, std::string& nameOut, std::string& suboptsOut, os::OutStream*& slot,
                 bool banner) {
    checkOutFile(v, nameOut, suboptsOut);
    const char* optionName = v.optionName;
    const std::string& value = v.value;
    const std::string& name = nameOut;
    const std::string& subopts = suboptsOut;
    if (!iequals(name, "stdout:")) {
        bool append = hasLetter(subopts, 'A');
        // A file written from empty keeps its earlier report until the new
        // one is complete.
        std::string refusal;
        auto stream = append ? os::OutStream::openFile(name, true) : os::OutStream::openReplacing(name, &refusal);
        if (!stream) {
            // Written in place, a failing run would destroy it: refused
            // before anything is gathered.
            if (!refusal.empty())
                fatalMsg(180, "%s%s ;cannot replace '%s' without risk to it: %s\n     it is left as it is\n",
                         optionName, value.c_str(), name.c_str(), refusal.c_str());
            if (append)
                fatalMsg(106, "%s%s ;error opening to append to '%s'\n", optionName, value.c_str(), name.c_str());
            fatalMsg(106, "%s%s ;error opening to write to '%s'\n", optionName, value.c_str(), name.c_str());
        }
        // Sets this run's text off from what the file already holds.
        if (append) stream->write("\n");
        // The slot takes the plain pointer before ownership moves into the list. When the list
        // grows, only the owning pointers move, so slots filled earlier stay valid.
        slot = stream.get();
        outFiles().owned.push_back(std::move(stream));
    }
    if (banner) writeBegBanner(*slot, value);
}

// Changes the option value in place, so later readers find the digit first: "/N" becomes "1/N",
// which gives digit '1' with flushing off, while "3" leaves flushing on. "12" and "12/N" are
// refused for their length, an empty value or "9" by the range test at the end.
void checkPfValue() {
    std::string& pf = optSlot(Opt::Pf);
    outFiles().previewFlush = true;
    size_t slash = pf.find('/');
    if (slash != std::string::npos) {
        std::string tail = pf.substr(slash);
        if (!iequals(tail, "/NOFLUSH") && !iequals(tail, "/N"))
            fatalMsg(110, "/Pf%s has illegal option can only be '/NOFLUSH' or '/N' or none\n", pf.c_str());
        outFiles().previewFlush = false;
        if (slash > 1)
            fatalMsg(
                110,
                "-Pf%s has illegal format can be one digit followed by\n/NOFLUSH or /N or nothing, i.e. 1/NOFLUSH\n",
                pf.c_str());
        if (slash == 0) pf = "1" + pf;
    } else if (pf.size() > 1) {
        fatalMsg(110,
                 "/Pf%s has illegal format can be one digit followed by\n/NOFLUSH or /N or nothing, i.e. 1/NOFLUSH\n",
                 pf.c_str());
    }
    if (pf.empty() || std::string_view("012345678").find(pf[0]) == std::string_view::npos)
        fatalMsg(110, "/Pf%s ;first digit after /Pf must be in the range:012345678\n", pf.c_str());
    outFiles().previewDigit = pf[0];
}

namespace {

// With "rep.txt" and "/OM", report 1 becomes "rep.txt1/OM" and report 10 "rep.txtA/OM". It needs
// `i` from 1 up, and the name and sub-options of /Of: already split.
std::string reportValue(int i) { return outFiles().ofName + kFileLetters[i - 1] + outFiles().ofSubopts; }

// Checks /Of: and, in multiple-file mode, the names of the report files.
void checkReportFiles(int reportCount, const std::string& ofValue, SuboptionCheck check) {
    OutFiles& of = outFiles();
    if (veLevel() >= 6) outLine("Ve> setting up /Of:%s", ofValue.c_str());
    checkOutFile({"/Of:", ofValue, check}, of.ofName, of.ofSubopts);
    of.multipleFileMode = reportCount > 1 && hasLetter(of.ofSubopts, 'M') && !istartsWith(of.ofName, "stdout:");
    if (of.multipleFileMode) {
        for (int i = 1; i < reportCount; ++i) {
            // The per-report arrays hold 20 entries and entry 0 is /Of: itself, so 19 is the last
            // index that fits.
            if (i >= 20) fatalMsg(110, "max list reports with separate output files exceeded; limit is:%d", 20);
            std::string v = reportValue(i);
            if (veLevel() >= 6) outLine("Ve> setting up /Of:%s", v.c_str());
            checkOutFile({"/Of:", v, check}, of.reportName[i], of.reportSubopts[i]);
        }
    }
}

// Opens /Of: as the current output and the report files; sets the message
// mode and the first report's stream.
void openReportFiles(int reportCount, const std::string& ofValue, SuboptionCheck check) {
    OutFiles& of = outFiles();
    io().curOut = io().stdOut;
    // Read before openOutFile splits /Of: again, so checkReportFiles must have run first; it also
    // sets multipleFileMode.
    const bool ofBanner = hasLetter(of.ofSubopts, 'T');
    openOutFile({"/Of:", ofValue, check}, of.ofName, of.ofSubopts, io().curOut, ofBanner);
    if (of.multipleFileMode) {
        for (int i = 1; i < reportCount; ++i) {
            std::string v = reportValue(i);
            if (veLevel() >= 6) outLine("Ve> setting up file:%s", v.c_str());
            of.reportStream[i] = io().stdOut;
            openOutFile({"/Of:", v, check}, of.reportName[i], of.reportSubopts[i], of.reportStream[i],
                        hasLetter(of.ofSubopts, 'Y'));
        }
    }
    // Set only now, so a failure to open /Of: or a report file is still routed by the earlier
    // mode, 0 by default. /Pfof: is opened later, under the new mode.
    io().messageMode = ovc(Opt::Ce) >= '0' && ovc(Opt::Ce) <= '3' ? ovc(Opt::Ce) - '0' : 0;
    of.reportStream[0] = io().curOut;
    of.reportName[0] = of.ofName;
    of.reportSubopts[0] = of.ofSubopts;
}

}  // namespace

void setUpOutputs(int reportCount, SuboptionCheck check) {
    OutFiles& of = outFiles();
    checkPfValue();
    const std::string ofValue = ov(Opt::Of);
    checkReportFiles(reportCount, ofValue, check);
    const std::string pfofValue = ov(Opt::Pfof);
    if (veLevel() >= 6) outLine("Ve> setting up /Pfof:%s", pfofValue.c_str());
    checkOutFile({"/Pfof:", pfofValue, check}, of.pfofName, of.pfofSubopts);
    bool sameFile = sameFileName(of.ofName, of.pfofName);
    // Both on standard output is not a shared file: the banners of /Of:
    // then simply go to standard output.
    if (sameFile && !iequals(of.ofName, "stdout:") && !iequals(of.ofSubopts, of.pfofSubopts))
        fatalMsg(110,
                 "since /Pf: and /Of: point to the same file:%s\n/Pfof:%s and /Of:%s options must match identically",
                 of.ofName.c_str(), of.pfofSubopts.c_str(), of.ofSubopts.c_str());

    // Everything is checked; now open.
    openReportFiles(reportCount, ofValue, check);
    // True means that preview text has an output apart from /Of:, which may also be standard
    // output; writeEndBanners uses it to avoid a second end banner on a shared stream.
    of.pfofOwnFile = !sameFile;
    if (!sameFile) {
        io().pfOut = io().stdOut;
        const bool pfBanner = hasLetter(of.pfofSubopts, 'T');
        openOutFile({"/Pfof:", pfofValue, check}, of.pfofName, of.pfofSubopts, io().pfOut, pfBanner);
    } else {
        // One shared stream keeps report and preview text in the order written; the file is not
        // opened twice.
        io().pfOut = io().curOut;
    }
}

// /Pf is not checked here, so the preview digit and flush flag keep the values they had.
void setUpOutputsSSc(int reportCount, SuboptionCheck check) {
    const std::string ofValue = ov(Opt::Of);
    checkReportFiles(reportCount, ofValue, check);
    openReportFiles(reportCount, ofValue, check);
    outFiles().pfofOwnFile = false;
    io().pfOut = io().curOut;
}

// Only a replacing stream can be discarded; text appended to a file stays even when the run fails.
// Closed streams remain in the list, so the plain pointers to them do not dangle.
void closeOutFiles(bool succeeded, const os::OutStream* keep) {
    for (auto& s : outFiles().owned) {
        if (!s->isOpen()) continue;
        if (s->replaces() && !succeeded && s.get() != keep)
            s->discard();
        else
            s->close();
    }
}

// Letter T asks for banners on /Of: and /Pfof:, letter Y on the further report files, matching the
// begin banners. Slots that were not set up are null and are passed over.
void writeEndBanners() {
    OutFiles& of = outFiles();
    if (of.reportStream[0] && hasLetter(of.reportSubopts[0], 'T')) writeEndBanner(*of.reportStream[0]);
    if (of.multipleFileMode)
        for (int i = 1; i < 20; ++i)
            if (of.reportStream[i] && hasLetter(of.reportSubopts[i], 'Y')) writeEndBanner(*of.reportStream[i]);
    if (of.pfofOwnFile && hasLetter(of.pfofSubopts, 'T')) writeEndBanner(*io().pfOut);
}

// Outside multiple-file mode, and for report 0, the answer is the current output, so those reports
// follow one another there.
os::OutStream* reportOutput(size_t i, const std::string& listText) {
    os::OutStream* out = io().curOut;
    if (outFiles().multipleFileMode && i > 0) {
        if (i == 1) outLine("%s", "");
        outLine("Of> generating additional data to file:%s%s  for '/List:%s'", outFiles().reportName[i].c_str(),
                outFiles().reportSubopts[i].c_str(), listText.c_str());
        if (i < 20 && outFiles().reportStream[i]) out = outFiles().reportStream[i];
    }
    return out;
}

}  // namespace tolvan
