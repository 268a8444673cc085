/*
 * Turns a found-list entry into one text line of a report and builds the headings that stand above
 * its columns. effectiveLayout reduces a layout to the letters whose setting is switched on;
 * entryLine walks such letters from left to right, and appendField adds their columns to one
 * growing string. The heading functions walk a layout the same way with fixed words, so a changed
 * column width must be changed in both places. Letter order matters, because N notes in LineParts
 * whether the name stood whole and a later F reads that. The hint functions read the gathering
 * state, which must be filled first.
 */
#include "report/entry_line.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "options/field_settings.h"
#include "records/gather_state.h"
#include "report/formatters.h"

namespace tolvan {

namespace {

// Value of a field option, '0' when the settings string has no such entry
// (the snapshot set lacks some of the normal-mode options).
char fieldValue(const std::string& fs, const char* name) {
    // The slash is part of the search, so "Lfh" is looked up as "/Lfh". An absent option yields
    // '0', which makes effectiveLayout drop its letter.
    if (fs.find(std::string("/") + name) == std::string::npos) return '0';
    return optValue(name, fs);
}

// Name of the /Lf option of a layout letter, or nullptr for letters that
// have none.
const char* optionOfLetter(char letter) {
    // Indexed by letter minus 'A', so the 26 places must stay in alphabetical order. E, G, J, K,
    // O, V and W have no option.
    static const char* const names[26] = {"Lfa",   "Lfb",   "Lfc", "Lfd",   nullptr, "Lff",   nullptr, "Lfh", "Lfi",
                                          nullptr, nullptr, "Lfl", "Lfm",   "Lfn",   nullptr, "Lfp",   "Lfq", "Lfr",
                                          "Lfs",   "Lft",   "Lfu", nullptr, nullptr, "Lfx",   "Lfy",   "Lfz"};
    char u = upperAscii(letter);
    // The range test comes before the lookup, as any character of a layout text can arrive here.
    return (u >= 'A' && u <= 'Z') ? names[u - 'A'] : nullptr;
}

// Anything but a digit counts as 0, so widths worked out from the result stay within 0 to 9.
int digitOf(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

// Appends text right-aligned in a field of `width` (printf's "%*s").
void appendRight(std::string& line, std::string_view text, size_t width) {
    // Text wider than the field is written whole and pushes the later columns right. The test also
    // keeps the unsigned subtraction from wrapping.
    if (text.size() < width) line.append(width - text.size(), ' ');
    line += text;
}

// printf's "%*ld".
void appendNumber(std::string& line, long v, size_t width) {
    // Digits are written backwards from the end of the buffer; 24 characters hold a 64-bit number
    // with its sign.
    char buf[24];
    char* q = buf + sizeof buf;
    // The negation is done on the unsigned value, because the smallest long has no positive
    // counterpart and negating it as signed would overflow.
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        *--q = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    // The sign goes in last because the text grows towards the front.
    if (v < 0) *--q = '-';
    appendRight(line, std::string_view(q, size_t(buf + sizeof buf - q)), width);
}

// The directory part of a path: after a drive letter and colon,
// up to and including the last '\'; empty without a '\'.
std::string dirPart(std::string_view spec) {
    // "C:\a\b.txt" gives "\a\", and "C:b.txt" gives an empty text.
    if (spec.size() >= 2 && spec[1] == ':') spec.remove_prefix(2);
    size_t last = spec.rfind('\\');
    return last == std::string_view::npos ? std::string() : std::string(spec.substr(0, last + 1));
}

}  // namespace

// Settles the hint types that depend on the run. Types 1 and 2 become 3 when there are several
// requests; with a single request, 2 becomes 1 if there are subdirectories and 0 if not. Type 7
// becomes 6 or 0. Other values pass through unchanged.
char effectiveHint(const std::string& fields) {
    char h = fieldValue(fields, "Lfh");
    switch (h) {
    case '1': return global().multiRequest ? '3' : '1';
    case '2': return global().multiRequest ? '3' : global().anySubdirs ? '1' : '0';
    case '7': return global().multiRequest ? '6' : '0';
    default: return h;
    }
}

// Keeps, in upper case and in their given order, the letters whose setting is '1' to '9'. H is
// judged by hintType instead of its own setting, since the resolved type may be '0' where /Lfh is
// not. With "dhn", Lfd and Lfn at '1' and hintType '0', the result is "DN".
std::string effectiveLayout(std::string_view layout, const std::string& fields, char hintType) {
    std::string out;
    for (char c : layout) {
        char u = upperAscii(c);
        const char* name = optionOfLetter(u);
        if (!name) continue;
        char v = u == 'H' ? hintType : fieldValue(fields, name);
        if (v > '0' && v <= '9') out += u;
    }
    return out;
}

// Looks up all 26 letters once, so that a caller writing many lines can pass the result as the
// input's values and spare entryLine the string searches per line. Letters absent from the
// settings hold '0'.
LineFields lineFieldsOf(const std::string& fields) {
    LineFields f;
    char name[4] = {'L', 'f', 'a', '\0'};
    for (int i = 0; i < 26; ++i) {
        name[2] = char('a' + i);
        f.v[i] = fieldValue(fields, name);
    }
    return f;
}

namespace {

// What the fields of one entry line read: the entry, its settings and the
// flags its names carry. Built once per line on the stack.
struct LineParts {
    // These members are references and views into the caller's data, so a LineParts must not
    // outlive the call that builds it.
    const EntryLineInput& in;
    const LineFields& lf;
    const FileEntry& rec;
    std::string_view layout, name, dirName;
    std::string_view dirFlag = {}, qFlag = {};  // "\" or "\.\" after a directory; "." after "?"
    bool isDir = false;
    bool nameShown = false;  // N stood before F and was not cut
};

// The dot belongs to the name and must come before the directory mark: "?" with both flags reads
// "?.\".
void appendFlags(std::string& line, const LineParts& p) {
    line += p.qFlag;
    line += p.dirFlag;
}

// The relative name: the full name is the directory text and the name; the
// relative one starts the record's offset into it (the name alone past its
// end).
void appendRelative(std::string& line, const LineParts& p) {
    const size_t off = size_t(std::max(0, int(p.rec.relOffset)));
    // With directory "C:\src\lib\" (11 characters) and name "a.c", offset 7 gives "lib\a.c" and
    // offset 11 gives "a.c".
    if (off <= p.dirName.size()) {
        line.append(p.dirName.substr(off));
        line.append(p.name);
    } else if (off <= p.dirName.size() + p.name.size()) {
        // The offset lies inside the name, so the directory is skipped and the rest is counted off
        // the name: offset 12 in the example above leaves ".c".
        line.append(p.name.substr(off - p.dirName.size()));
    } else {
        line.append(p.name);
    }
}

// F: the name with its path, as /Lff says.
void appendPathField(std::string& line, const LineParts& p) {
    switch (p.lf.of('F')) {
    case '1':
        appendRelative(line, p);
        appendFlags(line, p);
        break;
    // Directory only, without the drive, and therefore without the flags that belong to a name.
    case '2': line += dirPart(std::string(p.dirName) + std::string(p.name)); break;
    case '3':
        line += p.dirName;
        line += p.name;
        appendFlags(line, p);
        break;
    case '4':
        line += p.name;
        appendFlags(line, p);
        break;
    case '5':
        // With directory summaries the bare name is enough; otherwise the relative path is
        // written.
        if (p.in.dirSummaries)
            line += p.name;
        else
            appendRelative(line, p);
        appendFlags(line, p);
        break;
    case '6':
        // Setting 6 avoids repeating a name that N has already shown whole: then only the
        // directory part of the relative path is written, or nothing with directory summaries. If
        // N was cut or comes after F, the name appears here as with setting 5.
        if (!p.in.dirSummaries) {
            if (p.nameShown) {
                const size_t mark = line.size();
                appendRelative(line, p);
                // The relative path is built at the end of the line, copied out and cut off again,
                // so that dirPart sees this piece alone and not the columns before it.
                std::string rel = line.substr(mark);
                line.resize(mark);
                line += dirPart(rel);
            } else {
                appendRelative(line, p);
                appendFlags(line, p);
            }
        } else if (!p.nameShown) {
            line += p.name;
            appendFlags(line, p);
        }
        break;
    default: break;
    }
    // The separating blank is added even when the field itself stayed empty.
    line += ' ';
}

// L: the level and the relative level, as /Lfl says.
void appendLevels(std::string& line, const LineParts& p) {
    const char v = p.lf.of('L');
    if (v == '1' || v == '3') {
        line += levelText(p.rec).view();
        line += ' ';
    }
    if (v == '2' || v == '3') {
        line += relLevelText(p.rec).view();
        line += ' ';
    }
}

// N: the name in its column, fitted or cut as /Lfn says; notes whether it
// stood whole.
void appendNameField(std::string& line, LineParts& p) {
    const char v = p.lf.of('N');
    // The flags count towards the width, so a directory mark can push a name over the 30-column
    // limit.
    std::string t = std::string(p.name);
    t += p.qFlag;
    t += p.dirFlag;
    bool cut = false;
    std::string text;
    if (v == '2' || v == '4') {
        text = fitName(t, cut);
    } else if ((v == '5' || v == '6') && displayColumns(t) > 30) {
        // The directory flag is left out of the cut form, while the dot after "?" is kept. The '*'
        // that marks the cut takes one of the 30 columns, hence the limit of 29 for the name
        // itself.
        std::string nq = std::string(p.name);
        nq += p.qFlag;
        if (displayColumns(nq) > 29)
            appendCut(text, nq, 30, '*');
        else
            text = nq + '*';
        // Losing just the directory flag counts as a cut too, so a later F with setting 6 still
        // writes the name and its flags.
        cut = true;
    } else {
        appendPadded(text, t, 30);
    }
    // The slash stands outside the 30 columns; headingLine adds one blank for the same three
    // settings.
    if (v == '3' || v == '4' || v == '6') text += '/';
    line += text;
    line += ' ';
    // Set after the column is written and not reset, so it affects an F further right in the
    // layout but not one before it.
    if (!cut) p.nameShown = true;
}

// R: the reference number, as /Lfr says.
void appendRefNumber(std::string& line, const LineParts& p) {
    const ColumnText refText = refNumText(p.rec);
    // The view points into refText, which must therefore stay alive for the whole switch.
    std::string_view column = refText;
    const long ref = p.rec.refNum;
    switch (p.lf.of('R')) {
    case '1': line += column; break;
    case '2': line += std::string(column) + ';'; break;
    case '3': line += commaNum(column, 9, 10); break;
    case '4': line += commaNum(column, 9, 10) + ';'; break;
    // A negative number is shown as 0 in base 62, whereas setting 7 prints it in decimal with its
    // sign.
    case '5': line += strf("%6s", toBase62(ref < 0 ? 0 : ref).c_str()); break;
    case '6': line += strf("%6s;", toBase62(ref < 0 ? 0 : ref).c_str()); break;
    case '7': line += strf("%6ld;", ref); break;
    default: break;
    }
    line += ' ';
}

// S: the size (or <DIR>), as /Lfs says.
void appendSize(std::string& line, const LineParts& p) {
    // A size wider than its column is written whole.
    const ColumnText sizeCol = sizeText(p.rec);
    std::string_view column = sizeCol;
    switch (p.lf.of('S')) {
    // Settings 1 and 3 show <DIR> for a directory, 2 and 4 show its size; 3 and 4 add separators.
    // The 13-character size in a field of 14 leaves at least one blank in front.
    case '1': appendRight(line, p.isDir ? std::string_view("<DIR>") : column, 14); break;
    case '2': appendRight(line, column, 14); break;
    case '3':
        if (p.isDir)
            appendRight(line, "<DIR>", 14);
        else
            line += commaNum(column, p.in.sizeTrip, 14);
        break;
    case '4': line += commaNum(column, p.in.sizeTrip, 14); break;
    default: break;
    }
    line += ' ';
}

// X: the entry number, right-aligned in the width /Lfx leaves.
void appendEntryNumber(std::string& line, const LineParts& p) {
    // Setting 1 gives 8 columns and setting 6 gives 3, as wide as the "   Entry" and "Ent"
    // headings. The digit is at most 9, so the width cannot go below zero.
    const int w = 9 - digitOf(p.lf.of('X'));
    // Entry number 0 leaves the column blank, which keeps the later columns in place.
    if (p.in.entryNumber == 0)
        line.append(size_t(w), ' ');
    else
        appendNumber(line, p.in.entryNumber, size_t(w));
    line += ' ';
}

// Z: the EA size, as /Lfz says.
void appendEaSize(std::string& line, const LineParts& p) {
    std::string column(eaSizeText(p.rec).view());
    switch (p.lf.of('Z')) {
    case '1': line += column; break;
    case '2': line += commaNum(column, 9, 10); break;
    case '3': {
        std::string packed;
        // The 10-column text is stripped of its blanks to fit a narrower column of 7: an unknown
        // size becomes "     -1".
        for (char c : column)
            if (c != ' ') packed += c;
        line += strf("%7s", packed.c_str());
        break;
    }
    case '4': line += commaNum(column, 6, 7); break;
    default: break;
    }
    line += ' ';
}

// The column of one layout letter.
void appendField(std::string& line, char letter, LineParts& p) {
    const FileEntry& rec = p.rec;
    const LineFields& lf = p.lf;
    switch (letter) {
    case 'A':
        line += fmtAttrib(rec.attributes, char(rec.traverse), rec.eaSize, lf.of('A'), p.layout);
        line += ' ';
        break;
    case 'B':
        line += eaCrcText(rec).view();
        line += ' ';
        break;
    case 'C':
        line += fileCrcText(rec).view();
        line += ' ';
        break;
    case 'D':
        line += fmtDate(dateText(rec), lf.of('D'), p.layout);
        line += ' ';
        break;
    case 'F': appendPathField(line, p); break;
    case 'H':
        // Without a hint the column vanishes altogether, blank included. The heading must then be
        // made with an empty hint word, or the two lines no longer match.
        if (p.in.hintOn) {
            line += p.in.hintText;
            line += ' ';
        }
        break;
    case 'I': line += indentStr(lf.of('I')); break;
    case 'L': appendLevels(line, p); break;
    case 'N': appendNameField(line, p); break;
    case 'P':
        // The count is at most 65535, so it fits its 5 columns.
        appendNumber(line, rec.schCount, 5);
        line += ' ';
        break;
    // Q is pure spacing: its digit is the number of blanks, with no separator added.
    case 'Q': line += std::string(size_t(digitOf(lf.of('Q'))), ' '); break;
    case 'R': appendRefNumber(line, p); break;
    case 'S': appendSize(line, p); break;
    case 'T':
        line += fmtTime(timeText(rec), lf.of('T'), p.layout);
        line += ' ';
        break;
    case 'U':
        appendRight(line, p.in.uniqueMark, 9);
        line += ' ';
        break;
    case 'X': appendEntryNumber(line, p); break;
    case 'Z': appendEaSize(line, p); break;
    default: break;  // M, Y and letters without a field
    }
}

}  // namespace

// Without settings or an entry the line is empty. The layout must hold upper-case letters, as
// effectiveLayout returns them, because the column switch and the searches for M and Y compare
// exactly.
std::string entryLine(const EntryLineInput& in) {
    if (!in.fields || !in.entry) return {};
    LineFields own;
    // The settings are parsed here when the caller passed none; own lives until the return, as lf
    // may refer to it.
    if (!in.values) own = lineFieldsOf(*in.fields);
    const LineFields& lf = in.values ? *in.values : own;
    const FileEntry& e = *in.entry;
    LineParts p{in, lf, e, in.layout, e.pName ? e.pName : "", e.pDirName ? e.pDirName : ""};
    p.isDir = isDirEntry(e);
    // M has no column of its own: its presence anywhere in the layout turns the directory mark on.
    // Setting 2 writes "\.\", except after the name ".", which gets a plain "\".
    if (p.layout.find('M') != std::string_view::npos && p.isDir)
        p.dirFlag = (lf.of('M') == '2' && p.name != ".") ? "\\.\\" : "\\";
    if (p.name == "?" && p.layout.find('Y') != std::string_view::npos) p.qFlag = ".";

    std::string line = " ";
    line.reserve(160);
    // The same LineParts goes to every letter, which is how N passes its result on to F.
    for (char letter : p.layout) appendField(line, letter, p);
    line.erase(0, 1);
    // Takes off just the last separator, so padding inside the last column stays. Layout "X" with
    // setting 6 and entry 7 gives "  7".
    if (line.size() > 1 && line.back() == ' ') line.pop_back();
    return line;
}

// Builds the bracketed hint from the group's dump-counter code, the tail of the entry's short-hand
// code and the first two characters of its directory. With code "  1a", width 2, counter "  1",
// square brackets and sign '-', type 3 gives "[  1-1a]". Types not listed give an empty text.
std::string hintText(const ListContext& ctx, const FileEntry& entry, char hintType) {
    std::string code = shortHandCode(entry);
    int d = global().reqCodeWidth;
    if (d < 0) d = 0;
    // The code is four characters long, so the width is held to 0 to 4; otherwise the start
    // position below would fall outside it.
    if (d > 4) d = 4;
    std::string shc = code.substr(4 - size_t(d));
    std::string dh = entry.pDirName ? std::string(entry.pDirName).substr(0, 2) : std::string();
    std::string dcc = ctx.dcc;
    char ob = ctx.openBracket, cb = ctx.closeBracket, sign = ctx.mergeSign;
    switch (hintType) {
    case '1': return ob + dcc + cb;
    case '3': return ob + dcc + sign + shc + cb;
    case '4': return ob + dcc + sign + shc + ',' + dh + cb;
    case '5': return ob + strf("%3s", ctx.primaryOrder.c_str()) + ':' + dcc + sign + shc + ',' + dh + cb;
    case '6': return ob + shc + cb;
    case '8': return ob + code + cb;
    default: return {};
    }
}

// Pads each heading to the width of the matching hintText. For type 3 the text has two brackets,
// three counter characters, the sign and d code characters, 6 + d in all, and "  hint" plus d
// blanks is the same. This holds while the counter has three characters and d is at most 4.
std::string hintHeadingWord(char hintType) {
    int d = global().reqCodeWidth;
    switch (hintType) {
    case '1': return "hint ";
    case '3': return strf("  hint%*s", std::max(0, d), "");
    case '4': return strf("   hint%*s", std::max(0, 2 + d), "");
    case '5': return strf("     hint%*s", std::max(0, 4 + d), "");
    // The word alone is as wide as the text for d = 2; from 3 on, blanks make up the difference.
    case '6': return d >= 3 ? "hint" + std::string(size_t(d - 2), ' ') : std::string("hint");
    case '8': return " hint ";
    default: return {};
    }
}

// Writes a heading for each letter, including the separating blank that its column in entryLine
// carries. It reads the settings from the string, and its cases must follow the widths of
// appendField.
std::string headingLine(const std::string& fs, std::string_view hintWord, std::string_view layout) {
    std::string line = " ";
    for (char letter : layout) {
        switch (letter) {
        case 'A':
            switch (fieldValue(fs, "Lfa")) {
            case '1': line += "Tattrz "; break;
            case '2': line += "T_attrz "; break;
            case '3': line += "attr "; break;
            case '4': line += "Tx!z "; break;
            case '5': line += "*z "; break;
            case '6': line += "T_attrtcoevlpn#z "; break;
            case '7': line += "attrHexc "; break;
            case '8': line += "attrHexc:T_attrtcoevlpn#z "; break;
            default: break;
            }
            break;
        case 'B': line += "   EaCrc "; break;
        case 'C': line += " FileCrc "; break;
        case 'D':
            switch (fieldValue(fs, "Lfd")) {
            case '1':
            case '4':
            case '5': line += "  Date   "; break;
            case '2': line += "   Date    "; break;
            default: line += "  Date  "; break;
            }
            break;
        case 'F': line += "file_specification "; break;
        case 'H':
            if (!hintWord.empty()) {
                line += hintWord;
                line += ' ';
            }
            break;
        case 'I': line += indentStr(fieldValue(fs, "Lfi")); break;
        case 'L':
            switch (fieldValue(fs, "Lfl")) {
            case '1': line += "bDl "; break;
            case '2': line += "rDl "; break;
            case '3': line += "bDl rDl "; break;
            default: break;
            }
            break;
        case 'N': {
            char v = fieldValue(fs, "Lfn");
            line += (v == '2' || v == '4') ? "FileName            .FileExt   " : "FileName.FileExt               ";
            // Makes room for the '/' that these settings put after the name.
            if (v == '3' || v == '4' || v == '6') line += ' ';
            break;
        }
        case 'P': line += "SchCt "; break;
        case 'Q': line += std::string(size_t(digitOf(fieldValue(fs, "Lfq"))), ' '); break;
        case 'R':
            switch (fieldValue(fs, "Lfr")) {
            case '1': line += "  RefNum "; break;
            case '2': line += "  RefNum; "; break;
            case '3': line += "    RefNum "; break;
            case '4': line += "    RefNum; "; break;
            case '5': line += "RefNum "; break;
            case '6':
            case '7': line += "RefNum; "; break;
            default: break;
            }
            break;
        case 'S': line += "      FileSize "; break;
        case 'T': line += fieldValue(fs, "Lft") == '2' ? "  Time   " : " Time  "; break;
        case 'U': line += "  Unique  "; break;
        case 'X':
            switch (fieldValue(fs, "Lfx")) {
            case '1': line += "   Entry "; break;
            case '2': line += "  Entry "; break;
            case '3': line += " Entry "; break;
            case '4': line += "Entry "; break;
            case '5': line += "Ent# "; break;
            case '6': line += "Ent "; break;
            default: break;
            }
            break;
        case 'Z': {
            char v = fieldValue(fs, "Lfz");
            line += (v == '3' || v == '4') ? " EaSize " : "    EaSize ";
            break;
        }
        default: break;
        }
    }
    // Unlike entryLine, this keeps the trailing blank, which lets headingLineSnapshot join single
    // headings.
    line.erase(0, 1);
    return line;
}

// The snapshot form of the heading: several columns have one fixed heading whatever their setting,
// and P heads the size change instead of the search count.
std::string headingLineSnapshot(const std::string& fs, std::string_view layout) {
    std::string line = " ";
    for (char letter : layout) {
        switch (letter) {
        case 'A':
            switch (fieldValue(fs, "Lfa")) {
            case '1':
            case '8': line += "attrHexc:T_attrtcoevlpn#z "; break;
            case '3': line += "attr "; break;
            case '7': line += "attrHexc "; break;
            default: break;
            }
            break;
        case 'D': line += "   Date    "; break;
        case 'H': line += " hint  "; break;
        case 'N': line += "FileName.FileExt               "; break;
        case 'P':
            switch (fieldValue(fs, "Lfp")) {
            case '1': line += "  fileSizeDelta "; break;
            case '2': line += "(%_chg%) "; break;
            default: line += "  fileSizeDelta(%_chg%) "; break;
            }
            break;
        case 'R': line += "  RefNum; "; break;
        case 'T': line += "  Time   "; break;
        case 'Z': line += "    EaSize "; break;
        case 'I':
        case 'L':
        case 'Q': break;
        default: {
            // The remaining letters head their columns as in a normal report.
            std::string one = headingLine(fs, {}, std::string_view(&letter, 1));
            // The piece ends in its own separator, so it can be joined as it is: C adds " FileCrc
            // ".
            line += one;
            break;
        }
        }
    }
    line.erase(0, 1);
    return line;
}

}  // namespace tolvan
