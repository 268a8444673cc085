// End-to-end checks of option handling with the real binary: refused values
// and their messages, memory limits, help, the option dump and the output
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include "base/pools.h"
#include "os/memory.h"
#include "support/help_notes.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Strings = std::vector<std::string>;

// Starts the program as a child process in a temporary directory and checks its exit status, both
// output streams and the files it writes. Most tests walk a table of arguments and environment
// settings, run each entry through runTolvan and compare exact text. Small helpers read files
// back, mask figures that change between runs and rebuild the help hint that follows a refusal.
// Memory bounds are computed with the same functions the program is built from, so the
// expectations fit the machine the tests run on.
std::string slurp(const std::string& hostPath) {
    std::ifstream f(hostPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The main pool's bound on this machine, as a child run computes it.
std::string machineMegs(unsigned schMegs = 5) {
    // The bound depends on physical memory, the cgroup limit, the address space and the search
    // memory. The default of 5 matches the tolvanSchMem that the dump shows when the variable is
    // not set, so a run that sets another value may need that value passed here.
    os::MemoryLimits m = os::memoryLimits();
    return std::to_string(mainPoolBoundMegs(m.physical, m.cgroupMax, m.addressSpace, schMegs));
}

// A report with the free space of its drive masked (it changes between runs).
std::string masked(const std::string& report) {
    // Built once and reused. "1,234 MB/ 56% Free" becomes "# MB/ #% Free", so two reports compare
    // equal even if the disk filled up a little in between.
    static const std::regex space("[0-9,]+ MB/ *[0-9]+% Free");
    return std::regex_replace(report, space, "# MB/ #% Free");
}

// True for a directory as well as a file. Any failure of stat counts as absent, not just a missing
// name.
bool fileThere(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0;
}

// The prefix is put before each help option, so it must be empty or end in a blank: "/Sscm " gives
// 'tolvan  /Sscm /h'.
std::string hint(const std::string& p) {
    return "\n To get online help       : use 'tolvan  " + p + "/h'  or 'tolvan  " + p +
           "/?'\n   view one page at a time: use 'tolvanm " + p + "/h'\n   for eXtended help      : use 'tolvanm " + p +
           "/hx' or 'tolvanm " + p + "/?x'\n";
}

bool hasLine(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The expression must match a whole line, so a pattern for part of one needs ".*" around it.
bool hasMatch(const Strings& lines, const std::string& re) {
    std::regex r(re);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, r); });
}

// The rule line printed above and below the BEG and END texts of a banner.
const std::string kStars(79, '*');

// One run that must be refused. The status is also the number in the message head, so it is given
// once. An empty text means that only the head and the closing hint are compared.
struct ErrorCase {
    Strings args;
    Strings env;
    int status;
    std::string text;        // the message text after "TOLVAN%03d:"
    std::string after = "";  // what follows the help hint
};

// Every refusal during set-up and parsing: the numbered message and the help
// hint on standard error, nothing on standard output, the number as status.
TEST(OptionErrors, MessageAndHintOnStandardErrorOnly) {
    // One character past the longest /Dir: value that is accepted.
    const std::string dir1025 = std::string(1025, 'x');
    // The tokens before the faulty one show up in some texts: two /Dir: options are joined with a
    // blank before their length is checked, so the message quotes both. "/Lfa5/Lfd2" is a single
    // token whose value "5/Lfd2" is too long, while "/s/Lfa5" gets the message about a missing
    // space. The first case has /Ce1 after the bad value and still expects the message on standard
    // error. The memory cases sit just outside the range, at 19 and at the bound plus one.
    const ErrorCase cases[] = {
        // value validation
        {{"/Lfa9", "/Ce1"}, {}, 110, "(/Lfa9)  invalidCharacter; validChars:*012345678"},
        {{"/Daws:"}, {}, 110, "(/Daws:)  missingValue"},
        {{"/Mf2:123456"}, {}, 110, "(/Mf2:123456)  lengthTooLong; maxLen=5"},
        {{"/Lfa5/Lfd2"}, {}, 110, "(/Lfa5/Lfd2)  lengthTooLong; maxLen=1"},
        {{"/Schml:79"}, {}, 110, "(/Schml:79)  valueTooLow; minVal=80"},
        {{"/Schml:12345678901234"}, {}, 110, "(/Schml:12345678901234)  tooManyDigits"},
        {{"/Schml:8x0"}, {}, 110, "(/Schml:8x0)  digitExpected"},
        {{"/Py:41"}, {}, 110, "(/Py:41)  valueTooHigh; maxVal=40"},
        {{"/Py:"}, {}, 110, "(/Py:) missingValue"},
        {{"/Lxpo:Q"},
         {},
         110,
         "(/Lxpo:Q)  invalidValueMustbe:N,AR,DR,NX,AX,DX,AF,DF,NL,NU,DRL,DRU,NXL,NXU,DXL,DXU,DFL,DFU,*OFF,*DUPS-ASC,"
         "*DUPS-DES"},
        {{"/Dir:" + dir1025}, {}, 110, "(/Dir:" + dir1025 + ")  lengthTooLong; maxLen=1024"},
        {{"/Dir:a", "/Dir:" + dir1025}, {}, 110, "(/Dir:a /Dir:" + dir1025 + ")  lengthTooLong; maxLen=1024"},
        {{"/00x"}, {}, 110, "option: '/00' does not take a value (/00x)"},
        // tokens and the main loop
        {{"/Dir:\"x"}, {}, 110, "commandline invocation has an unMatchedQuote"},
        // A host path that names nothing keeps the refusal, without a hint.
        {{"/no/such/dir"}, {}, 110, "option: '/no/such/dir' unKnownOption or undefined symbolic"},
        {{"--foo"}, {}, 110, "option: '--foo' unKnownOption (tolvan options begin with '/')"},
        {{"/pfof:x"}, {}, 110, "option: '/pfof:x' unKnownOption or undefined symbolic"},
        {{"/Dir:"}, {}, 110, " option '/Dir:' missing value"},
        {{"/=Dir:"}, {}, 110, " option '/=Dir:' missing value"},
        {{"/-Dir:"}, {}, 110, " option '/-Dir:' missing value"},
        {{"C:\\a/s"}, {}, 104, "'C:\\a/s' DORA options overide usage require explicit use of '/Dir:'"},
        {{"/s/Lfa5"}, {}, 110, "at least one space required between options specified: /s/Lfa5"},
        {{"/Lfa1", "/Sscm"}, {}, 110, "illegal use of option /Sscm, if used must immediately follow 'tolvan '"},
        {{"/Bf2", "/b1"}, {}, 105, "Illegal option combo, only ONE of following can be used at one time: /b /f /Bf"},
        {{"/sscm"}, {}, 110, ""},  // lower case: the option /s with the value scm
        // post-parse steps
        {{"/Dumpo:YY"},
         {},
         106,
         "'/Dumpo:YY' expecting one char from the set:YyNnAaSsBb2 followed by an optional '/C'"},
        {{"/Dumpo:/C"},
         {},
         106,
         "'/Dumpo:/C' expecting one char from the set:YyNnAaSsBb2 followed by an optional '/C'"},
        {{"/Lrtbeg:a>b"}, {}, 110, "/Lrtbeg: can NOT contain a '>' (a>b)"},
        {{"/aHH"}, {}, 110, "error processing '/aHH' duplicate chars not allowed"},
        {{"/Xr1:*.bak"}, {}, 115, "illegal characters (while processing /Xr1:)\nno wildcards are supported\n'*.bak'"},
        {{"/Sch:/Xabc"}, {}, 114, "error processing /Sch:/Xabc (/X) expecting /C or /I"},
        // Only when the private directory cannot be had either.
        {{"/Ecrc:y"},
         {"-tolvanTmp", "-tolvanCfg", "XDG_RUNTIME_DIR=/nonexistent/tolvan-run"},
         108,
         "tdir or tolvanTmp needs to be set when using /Ecrc:y\n"},
        {{"/Ecrc:y", "/Tdir:C:\\no\\such\\dir"}, {}, 108, " invalid Directory in /Tdir:'C:\\no\\such\\dir'\n"},
        {{"/Ecrc:y", "/Tdir:C:\\"},
         {"tolvanEautil=C:\\no\\such\\dir"},
         107,
         "can NOT find:'eautil.exe'; Set environment variable\ntolvanEAUTIL to the directory containing a valid "
         "eautil.exe."},
        {{"/Xr1:#x"}, {}, 111, " (option /Xr1:#x) Use of '#' must be one of the following: '#;@'"},
        {{"/Xr1:.bak;@"}, {}, 113, "(option /Xr1:@) missing filename"},
        {{"/Xr2:@no.lst"}, {}, 113, "(option /Xr2:@) can not open file:'no.lst'"},
        // snapshot mode: the hint names /Sscm
        {{"/Sscm", "/Lxxao:q"}, {}, 110, "/Lxxao: option require chars from set of 'ADHRSTCOEVLPN#' or '*ALL'"},
        {{"/Sscm", "/Crlp:@x"},
         {},
         113,
         "(option /Crlp:@) use of '@' as first character must be escaped (preceded by a '#')\nreading from a file "
         "with the specified option maybe supported in the future"},
        {{"/Sscm", "x"}, {}, 104, "'x' all options must begin with a '/'"},
        {{"/Sscm", "/Dumpo:A"},
         {},
         106,
         "'/Dumpo:A' expecting one char from the set:YyNn followed by an optional '/C'"},
        // memory limits
        {{}, {"tolvanSchMem=0"}, 122, "Error OutOfRange: tolvanSchMem=0 (range is 1 to 99)\n"},
        {{}, {"tolvanSchMem=100"}, 122, "Error OutOfRange: tolvanSchMem=100 (range is 1 to 99)\n"},
        {{}, {"tolvanMem=19"}, 122, "Error1 OutOfRange: tolvanMem=19 (currentRange is 20 to " + machineMegs() + ")\n"},
        {{},
         {"tolvanMem=" + std::to_string(std::stol(machineMegs()) + 1)},
         122,
         "Error1 OutOfRange: tolvanMem=" + std::to_string(std::stol(machineMegs()) + 1) + " (currentRange is 20 to " +
             machineMegs() + ")\n"},
    };
    test::TempDir tmp;
    for (const ErrorCase& c : cases) {
        // Long values are cut so that a failure stays readable. A case without arguments is
        // labelled by its first environment entry, so it must have one.
        const std::string label = c.args.empty() ? c.env[0] : c.args.back().substr(0, 40);
        test::RunResult r = runTolvan(c.args, tmp.path(), c.env);
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        EXPECT_EQ(r.out, "") << label;
        // The hint repeats /Sscm only when it is the first argument. Given later, the option is
        // itself refused, and that message ends with the plain hint.
        const std::string prefix = !c.args.empty() && c.args[0] == "/Sscm" ? "/Sscm " : "";
        // No zero padding is needed here, because the statuses in the table all have three digits.
        const std::string head = "TOLVAN" + std::to_string(c.status) + ":";
        if (c.text.empty()) {  // a text owned by another checker: only its frame
            EXPECT_EQ(r.err.substr(0, head.size()), head) << label;
            EXPECT_TRUE(r.err.ends_with("\n" + hint(prefix))) << label << "\n" << r.err;
        } else {
            // The whole stream is compared, so an additional warning also fails the case. A text
            // that itself ends in a newline leaves one more empty line before the hint.
            EXPECT_EQ(r.err, head + c.text + "\n" + hint(prefix) + c.after) << label;
        }
    }
}

// Accepted edges of the memory limits: the dump shows the effective sizes.
TEST(MemoryLimits, EdgesAreAccepted) {
    test::TempDir tmp;
    // These values are the inclusive ends of the ranges whose outer neighbours are refused above:
    // 20 against 19, the machine's bound against one more, 1 against 0, and 99 against 100. Runs
    // without the variable must show the defaults, which are the full bound and 5.
    const struct {
        Strings env;
        std::string line;
    } cases[] = {
        {{"tolvanMem=20"}, "   tolvanMem    eff :20"},
        {{"tolvanMem=" + machineMegs()}, "   tolvanMem    eff :" + machineMegs()},
        {{"-tolvanMem"}, "   tolvanMem    eff :" + machineMegs()},
        {{"tolvanSchMem=1"}, "   tolvanSchMem eff :1"},
        {{"tolvanSchMem=99"}, "   tolvanSchMem eff :99"},
        {{"-tolvanSchMem"}, "   tolvanSchMem eff :5"},
    };
    for (const auto& c : cases) {
        test::RunResult r = runTolvan({"/Dumpo:B"}, tmp.path(), c.env);
        EXPECT_EQ(r.status, 0) << c.env[0] << r.err;
        EXPECT_TRUE(hasLine(r.outLines(), c.line)) << c.env[0] << "\n" << r.out;
    }
    // The machine's memory figures in full, past 32 bits.
    test::RunResult r = runTolvan({"/Dumpo:B"}, tmp.path());
    const os::MemoryLimits m = os::memoryLimits();
    EXPECT_TRUE(hasLine(r.outLines(), "   TotPhyMem        :" + std::to_string(m.physical))) << r.out;
    // An address space of zero stands for no limit, and the dump then shows physical memory in its
    // place.
    const uint64_t priv = m.addressSpace != 0 ? m.addressSpace : m.physical;
    EXPECT_TRUE(hasLine(r.outLines(), "   TotPrvMem        :" + std::to_string(priv))) << r.out;
}

// Values at the upper length limit of their slot are taken.
TEST(OptionErrors, LongestValuesAreAccepted) {
    test::TempDir tmp;
    // Each value sits exactly on its limit: 1024 characters, five characters, 4096 and 40.
    for (const Strings& args : {Strings{"/Dir:" + std::string(1024, 'x')}, Strings{"/Mf2:12345"},
                                Strings{"/Schml:4096"}, Strings{"/Py:40"}}) {
        test::RunResult r = runTolvan(args, tmp.path());
        EXPECT_EQ(r.status, 0) << args[0].substr(0, 20) << r.err;
        // Standard error need not be empty, since no directory with the 1024-character name was
        // made. Only the refusal of the value is ruled out.
        EXPECT_EQ(r.err.find("TOLVAN110"), std::string::npos) << r.err;
    }
}

// Messages after the output files are open follow /Ce; 127 has no hint.
TEST(MessageModes, FatalAfterTheFilesAreOpen) {
    test::TempDir tmp;
    // The directory does not exist, and with /Lanf:A that ends the run with 127. The failure comes
    // after parsing, late enough for /Ce to decide where the message goes.
    const Strings base = {"/Dir:" + test::progPath(tmp.path()) + "\\nosuch", "/Lanf:A", "/Vn:0", "/Ve:0"};
    const std::string head = "TOLVAN127:(/Lanf:A) ";
    const struct {
        // /Ce0 sends the message to standard error, /Ce1 to standard output and /Ce2 to both.
        const char* ce;
        bool onOut, onErr;
    } cases[] = {{"/Ce0", false, true}, {"/Ce1", true, false}, {"/Ce2", true, true}};
    for (const auto& c : cases) {
        // A fresh copy for each case, so that the /Ce option of the previous one is not carried
        // along.
        Strings args = base;
        args.push_back(c.ce);
        test::RunResult r = runTolvan(args, tmp.path());
        EXPECT_EQ(r.status, 127) << c.ce;
        const auto out = r.outLines(), err = r.errLines();
        // On standard output the message has to be the last line, as anything the run has already
        // written comes before it.
        EXPECT_EQ(!out.empty() && out.back().starts_with(head), c.onOut) << c.ce << "\n" << r.out;
        // Exactly one line or none: a hint after the message would raise the count.
        EXPECT_EQ(err.size(), c.onErr ? 1u : 0u) << c.ce << "\n" << r.err;
        if (c.onErr && !err.empty()) {
            EXPECT_TRUE(err[0].starts_with(head)) << r.err;
        }
        EXPECT_EQ(r.out.find("To get online help"), std::string::npos);
    }
}

// Compares the end of a listing with the expected lines. With 30 lines and a tail of 4, indexes 26
// to 29 are checked. The size check comes first because the unsigned subtraction would wrap on a
// shorter listing. When it fails, only this helper returns and the calling test goes on.
void expectTail(const Strings& lines, const std::vector<std::string>& tail, const std::string& label) {
    const size_t n = tail.size();
    ASSERT_GE(lines.size(), n) << label;
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(lines[lines.size() - n + i], tail[i]) << label;
}

TEST(Help, EveryFormPrintsTheHelpAndEndsWithZero) {
    test::TempDir tmp;
    const test::RunResult shortHelp = runTolvan({"/h"}, tmp.path());
    const test::RunResult longHelp = runTolvan({"/hx"}, tmp.path());
    for (const test::RunResult* r : {&shortHelp, &longHelp}) {
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->err, "");
        const auto lines = r->outLines();
        ASSERT_GT(lines.size(), 20u);
        EXPECT_EQ(lines[0], "$Help for tolvan 3.25");
        EXPECT_EQ(lines[1], "usage follows: tolvan [options]");
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], " option   default    decription");
        expectTail(lines, test::kNormalHelpNotes, lines[0]);
        // The heading may have blanks on either side, so it is matched by a pattern and not as an
        // exact line.
        EXPECT_TRUE(
            hasMatch(lines, " *\\*\\*\\*\\* /Dir: and DORA\\* \\(/Dir: OverRideAble options\\) \\*\\*\\*\\* *"));
    }
    const auto s = shortHelp.outLines();
    // An option name fills 8 columns and its default in brackets fills 11. "/hx" has no default,
    // which leaves 5 + 11 blanks; "/Dir:" gets 3 blanks, and its "[.]" gets 8.
    EXPECT_EQ(s[4], " /hx" + std::string(5 + 11, ' ') + "display eXtended help");
    EXPECT_TRUE(hasLine(s, " /Dir:   [.]        directories"));
    EXPECT_TRUE(hasLine(s, " /Lrtbeg:[]" + std::string(9, ' ') +
                               "listTitle        ; for multiple lines; !=cr/lf"));  // 8-character name
    // This is the line just before the closing notes: empty in the short help, a dashed rule in
    // the extended one.
    EXPECT_EQ(s[s.size() - std::size(test::kNormalHelpNotes) - 1], "");
    const auto x = longHelp.outLines();
    EXPECT_EQ(x[x.size() - std::size(test::kNormalHelpNotes) - 1],
              " -----------------------------------------------------------------------------");

    // The other forms, and any token that begins with one of them.
    for (const char* form : {"/?", "-h", "/hidden"}) {
        // /Lfa9 alone is refused with 110. Here it stands after the help token, so status 0 shows
        // that help ends the run before the later argument is checked. The valid option in front
        // must not change the text either.
        test::RunResult r = runTolvan({"/Lfa3", form, "/Lfa9"}, tmp.path());
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.out, shortHelp.out) << form;
    }
    // Both also begin with a short-help form, so the longer names have to be recognised first.
    // Otherwise these would print the short text.
    for (const char* form : {"/?x", "-hx"}) {
        test::RunResult r = runTolvan({form}, tmp.path());
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.out, longHelp.out) << form;
    }
}

TEST(Help, SnapshotModeHelp) {
    test::TempDir tmp;
    for (const char* form : {"/h", "/hx"}) {
        test::RunResult r = runTolvan({"/Sscm", form}, tmp.path());
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.err, "");
        const auto lines = r.outLines();
        ASSERT_GT(lines.size(), 10u);
        EXPECT_EQ(lines[0], "$Help for tolvan 3.25");
        // The usage line names /Sscm because the options listed below it hold only in that mode.
        EXPECT_EQ(lines[1], "usage follows: tolvan /Sscm [options]");
        EXPECT_EQ(lines[3], " option   default    decription");
        expectTail(lines, test::kSnapshotHelpNotes, form);
        EXPECT_EQ(r.out.find("/Sch:"), std::string::npos) << form;  // normal-mode option
    }
}

// The dump letters: which listings appear, and whether the run goes on.
TEST(OptionDump, ListingsByLetter) {
    test::TempDir tmp;
    // The configuration file in the work directory defines one symbol, which the listings for A
    // and S must show. The text file gives the runs that go on something to search.
    tmp.file("tolvan.Cfg", "/$zzsym$/:abc\n");
    tmp.file("f1.txt", "x");
    const std::string setHead = "SET      options follow in (alpha order):";
    const std::string allBrief = "Settable options follow in (alpha order):";
    const std::string longTable = "Settable options follow in (help  order [long form]):";
    const std::string longSorted = "Settable options follow in (alpha order [long form]):";
    const std::string cfgSym = "          Cfg Sym   1:[/$zzsym$/:abc]";
    // One flag for each part of the dump, in the order the checks below use them. B prints the
    // frame and the set options, and 2 prints the same list without the frame. Y adds the long
    // table in help order, S the long table in alphabetical order. A "/C" after the letter lets
    // the run continue, and case does not matter, as "y/c" shows.
    const struct {
        const char* value;
        bool frame, set, all, table, sorted, sym, goesOn;
    } cases[] = {
        {"2", false, true, false, false, false, false, false},  {"B", true, true, false, false, false, false, false},
        {"Y", true, true, true, true, false, false, false},     {"A", true, true, true, true, false, true, false},
        {"S", true, true, true, false, true, true, false},      {"y/c", true, true, true, true, false, false, true},
        {"2/C", false, true, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        const std::string opt = std::string("/Dumpo:") + c.value;
        // Setting /Lfa to 3 gives the lists an entry with a known value to look for.
        test::RunResult r = runTolvan({opt, "/Lfa3"}, tmp.path());
        EXPECT_EQ(r.status, 0) << opt << r.err;
        const auto lines = r.outLines();
        EXPECT_EQ(hasLine(lines, "** begin dump of tolvan options, etc settings **"), c.frame) << opt;
        EXPECT_EQ(hasLine(lines, "version:** tolvan 3.25 **"), c.frame) << opt;
        EXPECT_EQ(hasLine(lines, "platform      :OS/2 or eCS"), c.frame) << opt;
        EXPECT_EQ(hasLine(lines, "   tolvanMem    eff :" + machineMegs()), c.frame) << opt;
        EXPECT_EQ(hasLine(lines, "** end dump of tolvan options, etc settings **"), c.frame) << opt;
        EXPECT_EQ(hasLine(lines, setHead), c.set) << opt;
        EXPECT_EQ(hasLine(lines, allBrief), c.all) << opt;
        EXPECT_EQ(hasLine(lines, longTable), c.table) << opt;
        EXPECT_EQ(hasLine(lines, longSorted), c.sorted) << opt;
        EXPECT_EQ(hasLine(lines, cfgSym), c.sym) << opt;
        // This line belongs to the search itself, so it shows whether the run went on after the
        // dump.
        EXPECT_EQ(r.out.find("searching for entries in") != std::string::npos, c.goesOn) << opt;
        // The brief set list leaves out values "0" and empty ones; the full
        // brief list shows them; the long form right-aligns names in 10.
        auto set = std::find(lines.begin(), lines.end(), setHead);
        // The options follow on the line after the heading, so that line must exist before it is
        // read. The blank after each name in the searches keeps "/Lfa3" from matching a longer
        // value.
        if (set != lines.end() && set + 1 != lines.end()) {
            EXPECT_NE(set[1].find("/Lfa3 "), std::string::npos) << opt;
            EXPECT_EQ(set[1].find("/Lfb0 "), std::string::npos) << opt;
            EXPECT_EQ(set[1].find("/Sch: "), std::string::npos) << opt;
        }
        auto all = std::find(lines.begin(), lines.end(), allBrief);
        if (all != lines.end() && all + 1 != lines.end()) {
            EXPECT_NE(all[1].find(" /Lfb0 /Lfc0 "), std::string::npos) << opt;
        }
        if (c.table || c.sorted) {
            // Three blanks of indent come before the ten-column name field. That makes 9 blanks
            // before "/Lfa", 8 before "/Dir:" and 5 before "/Lrtbeg:", so the values start in one
            // column.
            EXPECT_TRUE(hasLine(lines, "         /Lfa3")) << opt;
            EXPECT_TRUE(hasLine(lines, "        /Dir:.")) << opt;
            EXPECT_TRUE(hasLine(lines, "     /Lrtbeg:")) << opt;
        }
    }
}

TEST(OutputFiles, OpenModesOnRealFiles) {
    test::TempDir tmp;
    tmp.file("d/f1.txt", "x");
    // The listed directory is kept apart from the place where the output files go. Otherwise each
    // new file would appear in the next report and the comparisons with the first one would fail.
    const std::string d = test::progPath(tmp.join("d"));
    auto name = [&](const char* rel) { return test::progPath(tmp.join(rel)); };
    const Strings quiet = {"/Dir:" + d, "/Vn:0", "/Ve:0"};
    // Puts /Of: after the common options and the extra arguments last, an order that the refusal
    // loop below relies on.
    auto withOut = [&](const std::string& of, Strings more = {}) {
        Strings a = quiet;
        a.push_back("/Of:" + of);
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // The report on standard output is the reference for the file modes. It must contain the test
    // file, or two equally empty reports would pass as equal.
    const std::string plain = masked(runTolvan(quiet, tmp.path()).out);
    ASSERT_NE(plain.find("f1.txt"), std::string::npos);

    // N (also when no letter is given) creates a new file.
    test::RunResult r = runTolvan(withOut(name("new.txt")), tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Kept unmasked, so that the refusals below can check that the file did not change by a single
    // byte.
    const std::string created = slurp(tmp.join("new.txt"));
    EXPECT_EQ(masked(created), plain);

    // An existing file is refused under N and never touched.
    for (const char* v : {"", "/N", "/NT"}) {
        r = runTolvan(withOut(name("new.txt") + v), tmp.path());
        EXPECT_EQ(r.status, 106) << v;
        EXPECT_EQ(r.out, "");
        // The message quotes the value as typed, then the file name without its sub-options.
        EXPECT_EQ(r.errLines()[0], "TOLVAN106:/Of:" + name("new.txt") + v + " '" + name("new.txt") + "' already exists")
            << v;
        EXPECT_EQ(slurp(tmp.join("new.txt")), created) << v;
    }
    // O overwrites, A appends after one empty line.
    tmp.file("old.txt", "old\n");
    r = runTolvan(withOut(name("old.txt") + "/o"), tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Equality with the plain report also proves that the old line is gone.
    EXPECT_EQ(masked(slurp(tmp.join("old.txt"))), plain);
    tmp.file("app.txt", "old\n");
    r = runTolvan(withOut(name("app.txt") + "/A"), tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(masked(slurp(tmp.join("app.txt"))), "old\n\n" + plain);

    // Refused values leave an existing file alone.
    for (const Strings& more : {Strings{"/Lfa9"}, Strings{"/Pfof:" + name("old.txt") + "/A"}}) {
        // Written anew for each case, so that damage done by one can't affect the next.
        tmp.file("keep.txt", "keep\n");
        Strings a = withOut(name("keep.txt") + "/O", more);
        // The extra argument is the last one, so it can be replaced here. The preview then names
        // the same file as /Of: but with /A against /O, and this conflict is refused with 110.
        if (more[0].starts_with("/Pfof:")) a.back() = "/Pfof:" + name("keep.txt") + "/A";
        r = runTolvan(a, tmp.path());
        EXPECT_EQ(r.status, 110) << more[0];
        EXPECT_EQ(r.out, "");
        // With /O the file would have been emptied on opening, so intact content shows that the
        // refusal came before that.
        EXPECT_EQ(slurp(tmp.join("keep.txt")), "keep\n") << more[0];
    }
    // /AO asks for appending and overwriting at once, and /AA below repeats a letter. They are
    // refused with different texts but the same number.
    r = runTolvan(withOut(name("x.txt") + "/AO"), tmp.path());
    EXPECT_EQ(r.status, 106);
    EXPECT_EQ(r.errLines()[0],
              "TOLVAN106:/Of:" + name("x.txt") + "/AO illegal option combo '" + name("x.txt") + "/AO';");
    r = runTolvan({"/Pfof:" + name("x.txt") + "/AA"}, tmp.path());
    EXPECT_EQ(r.status, 106);
    EXPECT_EQ(r.errLines()[0], "TOLVAN106:error processing '/Pfof:AA' duplicate chars not allowed");
    // Neither refused run may leave a new file behind.
    EXPECT_FALSE(fileThere(tmp.join("x.txt")));
}

TEST(OutputFiles, BannersMultipleFilesAndSharedPreview) {
    test::TempDir tmp;
    tmp.file("d/f1.txt", "x");
    const std::string d = test::progPath(tmp.join("d"));
    auto name = [&](const char* rel) { return test::progPath(tmp.join(rel)); };
    // The time differs between runs, so only its shape is checked. The group captures the output
    // name together with its sub-options.
    const std::regex beg("BEG tolvan_invocation @ \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(file:(.*)\\)");

    // T: banners around the output of the file.
    test::RunResult r = runTolvan({"/Dir:" + d, "/Of:" + name("t.txt") + "/T", "/Vn:0", "/Ve:0"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    Strings lines = test::splitLines(slurp(tmp.join("t.txt")));
    // Four banner lines at each end and at least one line between them. The check also keeps the
    // iterator arithmetic on the last four lines within range.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], kStars);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, beg)) << lines[1];
    EXPECT_EQ(m[1], name("t.txt") + "/T");
    EXPECT_EQ(lines[2], kStars);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(Strings(lines.end() - 4, lines.end()), (Strings{kStars, "END tolvan_invocation", kStars, ""}));

    // stdout: takes A; with T the banners go to standard output.
    r = runTolvan({"/Dir:" + d, "/Of:stdout:/AT", "/Vn:0", "/Ve:0"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    lines = r.outLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], kStars);
    // The captured name is read only after a successful match, since a failed one leaves the group
    // empty.
    EXPECT_TRUE(std::regex_match(lines[1], m, beg) && m[1] == "stdout:/AT") << lines[1];
    // A rule line and an empty line follow the END text, which puts it third from the end.
    EXPECT_EQ(lines[lines.size() - 3], "END tolvan_invocation");
    // With stdout: the T sub-option needs A beside it: /AT was accepted above, and /T alone is
    // refused.
    r = runTolvan({"/Of:stdout:/T"}, tmp.path());
    EXPECT_EQ(r.status, 106);
    EXPECT_EQ(r.errLines()[0], "TOLVAN106:/Of:stdout:/T 'stdout:' illegal option 'A' with stdout:");

    // M: one file per report, Y: banners in the further files only.
    // At /Ve:6 the set-up lines come before the files are open, the
    // opening of the further files goes to the first one.
    const std::string mv = name("m.txt") + "/MY";
    // Three lists make three reports. The first goes to m.txt and the others to m.txt1 and m.txt2,
    // the number being added after the extension.
    r = runTolvan({"/Dir:" + d, "/List:/*;/*;/*", "/Of:" + mv, "/Vn:0", "/Ve:6"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The exact list shows that no report text reaches standard output. The further files are
    // announced with N added to the given sub-options, giving /MYN.
    EXPECT_EQ(r.outLines(), (Strings{"Ve> setting up /Of:" + mv, "Ve> setting up /Of:" + name("m.txt") + "1/MYN",
                                     "Ve> setting up /Of:" + name("m.txt") + "2/MYN", "Ve> setting up /Pfof:stdout:"}));
    const std::string m0 = slurp(tmp.join("m.txt")), m1 = slurp(tmp.join("m.txt1")), m2 = slurp(tmp.join("m.txt2"));
    // By the time the further files are opened, the first one already receives the output, so
    // these lines stand at its start, ahead of the report.
    EXPECT_TRUE(m0.starts_with("Ve> setting up file:" + name("m.txt") + "1/MYN\nVe> setting up file:" + name("m.txt") +
                               "2/MYN\n"))
        << m0;
    EXPECT_NE(m0.find("f1.txt"), std::string::npos);
    EXPECT_EQ(m0.find("BEG tolvan_invocation"), std::string::npos);
    // Both further files must hold a complete report inside their own banners, while the first
    // file has none.
    for (const std::string* f : {&m1, &m2}) {
        EXPECT_NE(f->find("f1.txt"), std::string::npos);
        EXPECT_NE(f->find("BEG tolvan_invocation"), std::string::npos);
        EXPECT_TRUE(f->ends_with(kStars + "\nEND tolvan_invocation\n" + kStars + "\n\n"));
    }
    // The banner names the derived file and its sub-options, not the value typed after /Of:.
    EXPECT_NE(m1.find("(file:" + name("m.txt") + "1/MYN)"), std::string::npos) << m1;

    // /Pfof: naming the /Of: file with the same sub-options shares it.
    r = runTolvan(
        {"/Dir:" + d, "/Pf1", "/Of:" + name("p.txt") + "/O", "/Pfof:" + name("P.TXT") + "/O", "/Vn:0", "/Ve:0"},
        tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The two options spell the name in different case, p.txt and P.TXT, and must still be taken
    // as one file. The preview marks and the listing are therefore all looked for in p.txt.
    lines = test::splitLines(slurp(tmp.join("p.txt")));
    EXPECT_TRUE(hasLine(lines, "/Pf1 **BEG Pf phase**"));
    EXPECT_TRUE(hasLine(lines, "/Pf1 **END Pf phase**"));
    EXPECT_TRUE(hasMatch(lines, ".*f1\\.txt"));
}

}  // namespace
}  // namespace tolvan
