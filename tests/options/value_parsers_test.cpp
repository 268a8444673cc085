// Letter sets, flag expansion, the list readers, /Sch: items and /Dumpo:.
#include <cstdlib>
#include <string>
#include <vector>

#include "options/options.h"
#include "options/parse_fixture.h"
#include "options/value_lists.h"
#include "options/value_parsers.h"
#include "support/test_support.h"

namespace tolvan::test {
namespace {

using Strings = std::vector<std::string>;

// Tests here write option values straight into the shared slots and lists reached through
// optSlot() and optLists(), then call a reader that works from them. TearDown therefore goes
// beyond the base fixture, so that values set by one test do not leak into the next.
class ValueParsersTest : public ParseFixture {
  protected:
    void SetUp() override { ParseFixture::SetUp(); }
    void TearDown() override {
        ParseFixture::TearDown();
        // PedanticTrace sets this variable for the whole process, so it would outlive the test if
        // it were not removed here.
        unsetenv("tolvanPedanticMode");
        loadDefaults(normalTable());
    }
};

// The expected text is either the normalised letters or, when it starts with '!', the error text
// that the validator returns instead of ending the run.
struct LetterCase {
    const char* option;
    const char* value;
    const char* expected;
};

// A '-', '*' or '$' belongs to the letter after it. /a keeps the order typed, while /o reorders:
// "dn-gs" is D, N, -G, S and comes back as "-GDNS", the minus still on its G. An empty value or a
// lone ':' gives "" for /a but the default "GN" for /o. Repeats are refused for /a, even as
// "-H-H", yet /Lxmf: accepts "11".
TEST_F(ValueParsersTest, LetterSetsNormalMode) {
    const LetterCase cases[] = {
        {"/a", ":hs", "HS"},
        {"/a", "-h-s", "-H-S"},
        {"/a", "*h$s", "*H$S"},
        {"/a", "", ""},
        {"/a", ":", ""},
        {"/a", "HH", "!error processing '/aHH' duplicate chars not allowed"},
        {"/a", "-H-H", "!error processing '/a-H-H' duplicate chars not allowed"},
        {"/a", "H-", "!error processing '/aH-' after a '-' expecting one in the set: ADHRSTCOEVLPN#"},
        {"/a", "h*", "!error processing '/ah*' after a '*' expecting one in the set: ADHRSTCOEVLPN#"},
        {"/a", "$", "!error processing '/a$' after a '$' expecting one in the set: ADHRSTCOEVLPN#"},
        {"/a", "--H",
         "!error processing '/a--H' -- is illegal (double modifier found); option '/a' validChars:ADHRSTCOEVLPN#-*$"},
        {"/a", "$$H",
         "!error processing '/a$$H' -- is illegal (double modifier found); option '/a' validChars:ADHRSTCOEVLPN#-*$"},
        {"/a", "Q", "!error processing '/aQ' option '/a' expects chars from the set:ADHRSTCOEVLPN#-*$"},
        {"/Lxufao:", "*h",
         "!error processing '/Lxufao:*h' option '/Lxufao:' expects chars from the set:ADHRSTCOEVLPN#-"},
        {"/o", "NG", "GN"},
        {"/o", "N-G", "-GN"},
        {"/o", "dn-gs", "-GDNS"},
        {"/o", "", "GN"},
        {"/o", ":", "GN"},
        {"/o", ":dn", "DN"},
        {"/o", "C", "C"},
        {"/o", "X", "!error processing '/oX' option '/o' expects chars from the set:GNEDSZRFJP-"},
        {"/Lxo:", "ng", "GN"},
        {"/Lxmf:", "11", "11"},
        {"/Lxmf:", "1-",
         "!error processing '/Lxmf:1-' option '/Lxmf:' expects chars from the set:123456789CDFHILNPQRSTWYZ"},
        {"/Lxlo:", "AA", "!error processing '/Lxlo:AA' duplicate chars not allowed"},
        {"/Lxlo:", "qix", "QIX"},
        {"/Lxuf:", "*off", "*OFF"},
        {"/Lxuf:", "-k", "-K"},
        {"/Lxuf:", "Q",
         "!error processing '/Lxuf:Q' option '/Lxuf:' expects chars from the set:KDSCZBA- or can be *OFF"},
        {"/Lxuf:", "--K",
         "!error processing '/Lxuf:--K' -- is illegal (double modifier found); option '/Lxuf:' validChars:KDSCZBA- "
         "or can be *OFF"},
        {"/Lxuff:", "$s", "$S"},
        {"/Lxcf:", "$s", "!error processing '/Lxcf:$s' option '/Lxcf:' expects chars from the set:SCAZBDK-"},
        {"/Mf:", "-X-R-2", "-X-R-2"},
        {"/Mf:", "-X-X", "!error processing '/Mf:-X-X' duplicate chars not allowed"},
        {"/Of:", "an", "AN"},
        {"/Pfof:", "-a", "!error processing '/Pfof:-a' option '/Pfof:' expects chars from the set:ANOMTY"},
    };
    // The validator takes the value first and the option second, the reverse of the field order in
    // LetterCase. Both are plain strings, so a swap would still compile.
    for (const auto& c : cases) EXPECT_EQ(letterSetValidator(c.value, c.option), c.expected) << c.option << c.value;
}

TEST_F(ValueParsersTest, LetterSetsSnapshotMode) {
    // Run mode 1 selects other letter sets, so it must be set before the validator runs. /Lxlo:
    // now refuses the Q it takes in normal mode, and /Lxmf: shrinks to 23456 but still allows
    // repeats. The fixture puts the mode back to 0.
    run().runMode = 1;
    const LetterCase cases[] = {
        {"/Lxlo:", "xdt", "XDT"},
        {"/Lxlo:", "Q", "!error processing '/Lxlo:Q' option '/Lxlo:' expects chars from the set:ABCDFHMNPRSTUXZ"},
        {"/Lxmf:", "2255", "2255"},
        {"/Lxmf:", "1", "!error processing '/Lxmf:1' option '/Lxmf:' expects chars from the set:23456"},
    };
    for (const auto& c : cases) EXPECT_EQ(letterSetValidator(c.value, c.option), c.expected) << c.option << c.value;
}

// Expansion starts from the full set, and just the letters with a '-' are taken out. "-X-R-2"
// turns BCZYXR2 into BCZY, while plain letters such as "BC" narrow nothing. Case and a leading ':'
// do not matter, and the second argument changes which set is used.
TEST_F(ValueParsersTest, FlagExpansionSwitchesLettersOff) {
    EXPECT_EQ(flagExpansion("-X-R-2", 4), "BCZY");
    EXPECT_EQ(flagExpansion("", 4), "BCZYXR2");
    EXPECT_EQ(flagExpansion("BC", 4), "BCZYXR2");
    EXPECT_EQ(flagExpansion(":-b-2", 4), "CZYXR");
    EXPECT_EQ(flagExpansion("*off", 3), "*OFF");
    EXPECT_EQ(flagExpansion("-k-a", 3), "DSCZB");
    EXPECT_EQ(compareFieldExpansion("-d-K"), "AZBSC");
    EXPECT_EQ(compareFieldExpansion(""), "DAZBSCK");
}

TEST_F(ValueParsersTest, TakeOptionValueIsExactCase) {
    std::string v = "old";
    EXPECT_TRUE(takeOptionValue("/Wc:*.c", "/Wc:", v));
    EXPECT_EQ(v, "*.c");
    // A prefix that differs only in case does not match, and the output string must then keep its
    // earlier value.
    EXPECT_FALSE(takeOptionValue("/wc:*.c", "/Wc:", v));
    EXPECT_EQ(v, "*.c");
}

struct ListCase {
    const char* value;
    Strings expected;
};

// ';' separates elements and '#' makes the next special character literal. A /dirPrefix/ element,
// in either case, gains a trailing backslash unless it already has one; /prefix/ elements are left
// as typed.
TEST_F(ValueParsersTest, Xr1Elements) {
    const ListCase cases[] = {
        {".bak;.tmp", {".bak", ".tmp"}},
        {".bak#;x", {".bak;x"}},
        {"/dirPrefix/C:\\tmp", {"/dirPrefix/C:\\tmp\\"}},
        {"/DIRPREFIX/C:\\tmp\\;/prefix/C:\\x;/yme/", {"/DIRPREFIX/C:\\tmp\\", "/prefix/C:\\x", "/yme/"}},
        {"a#@b;#@c", {"a@b", "@c"}},
    };
    for (const auto& c : cases) {
        // Emptied for each row so that the comparison sees this row's elements alone.
        optLists().xr1.clear();
        optSlot(Opt::Xr1) = c.value;
        xr1Reader();
        EXPECT_EQ(optLists().xr1, c.expected) << c.value;
    }
    optSlot(Opt::Xr2) = ".x;.y";
    xr2Reader();
    EXPECT_EQ(optLists().xr2, (Strings{".x", ".y"}));
    // The second slot holds the same elements joined by the byte 0x01, so a ';' that was escaped
    // can no longer be mistaken for a separator.
    EXPECT_EQ(secondSlot(Opt::Xr2), ".x\x01.y");
}

// The status serves twice, as the expected exit status and as the number in the message prefix.
// The message omits that prefix and the final newline, since saidMessage adds both.
struct ListErrorCase {
    const char* value;
    int status;
    std::string message;
};

TEST_F(ValueParsersTest, Xr1ElementChecks) {
    const ListErrorCase cases[] = {
        {"*.bak", 115, "illegal characters (while processing /Xr1:)\nno wildcards are supported\n'*.bak'"},
        {"a?b", 115, "illegal characters (while processing /Xr1:)\nno wildcards are supported\n'a?b'"},
        {"name.", 115,
         "error detected a trailing '.' (while processing /Xr1:name.), Such use of '.' is reserved for internal "
         "use!"},
        {"/pre/x", 115,
         "unknown option (while processing /Xr1:/pre/x) possible options are:\n'/prefix/' and '/dirPrefix/' and "
         "'/Yme/'"},
        {"/Yme/x", 115,
         "unknown option (while processing /Xr1:/Yme/x) possible options are:\n'/prefix/' and '/dirPrefix/' and "
         "'/Yme/'"},
        {"@", 113, "(option /Xr1:@) missing filename"},
        {"a#", 111,
         " (option /Xr1:a#) Missing escaped Char which is required after '#'; if only '#' was meant then you need "
         "'##' possible escaped chars: '#;@'"},
    };
    for (const auto& c : cases) {
        // saidMessage compares from the start of the captured text, so output left from the
        // previous row would make this one fail.
        cap_.clearErr();
        optSlot(Opt::Xr1) = c.value;
        EXPECT_EQ(test::exitOf([] { xr1Reader(); }), c.status) << c.value;
        EXPECT_TRUE(saidMessage(c.status, c.message));
    }
}

// Elements from an '@' file take the place of the '@' entry, between .first and .last. Blank lines
// add nothing, outer blanks and the carriage return are dropped, and quotes are removed while the
// blank inside them stays.
TEST_F(ValueParsersTest, IncludeFiles) {
    TempDir tmp;
    const std::string good = progPath(tmp.file("good.lst", "  .log  \n\n\"a b\"\r\n.c\n"));
    optSlot(Opt::Xr1) = ".first;@" + good + ";.last";
    xr1Reader();
    EXPECT_EQ(optLists().xr1, (Strings{".first", ".log", "a b", ".c", ".last"}));

    const std::string quote = progPath(tmp.file("quote.lst", ".ok\n a\"b \n"));
    const std::string wild = progPath(tmp.file("wild.lst", ".ok\n\n*.x\n"));
    const std::string missing = progPath(tmp.join("none.lst"));
    // The value field stays empty because the paths are known only at run time. The inputs come
    // from files[], so both arrays must keep the same order.
    const ListErrorCase cases[] = {
        {"", 113, "during processing '/Xr1:@" + quote + "' (line=2) error missing matching \" (quote) \ndata='a\"b'"},
        {"", 115,
         "illegal characters (while processing '/Xr1:@" + wild + "' (line=3))\nno wildcards are supported\n'*.x'"},
        {"", 113, "(option /Xr1:@) can not open file:'" + missing + "'"},
    };
    const std::string files[] = {quote, wild, missing};
    for (int i = 0; i < 3; ++i) {
        cap_.clearErr();
        optSlot(Opt::Xr1) = "@" + files[i];
        EXPECT_EQ(test::exitOf([] { xr1Reader(); }), cases[i].status) << files[i];
        EXPECT_TRUE(saidMessage(cases[i].status, cases[i].message));
    }
}

TEST_F(ValueParsersTest, CompareListsRefuseIncludeFiles) {
    optSlot(Opt::Crlp) = "A;B,x";
    crlpReader();
    EXPECT_EQ(optLists().crlp, (Strings{"A", "B,x"}));
    // The literal is split because B is a hex digit: written as one piece, "\x01B" would be read
    // as a single, longer escape. The comma is no separator here, so "B,x" stays whole.
    EXPECT_EQ(optLists().crlpText,
              "A\x01"
              "B,x");
    optSlot(Opt::Crls) = "@list";
    EXPECT_EQ(test::exitOf([] { crlsReader(); }), 113);
    EXPECT_TRUE(saidMessage(113,
                            "(option /Crls:@) use of '@' as first character must be escaped (preceded by a "
                            "'#')\nreading from a file with the specified option maybe supported in the future"));
}

TEST_F(ValueParsersTest, PedanticTrace) {
    // Must be set before the readers are called. Each labelled read then gives two lines, the
    // value as typed and the value after escapes are resolved and separators become 0x01.
    setenv("tolvanPedanticMode", "all", 1);
    optSlot(Opt::Xr1) = ".a;.b";
    xr1Reader();
    std::string processed;
    Strings list;
    int count = 0;
    wcReader("", false, "x;y", processed, &list, &count);  // no label: no trace
    wcReader("(/Dir:[2])/Wc:", true, "*.c", processed, nullptr, &count);
    EXPECT_EQ(outText(),
              "tolvanPedanticMode:(beforeDeEscaped) /Xr1:(.a;.b)\n"
              "tolvanPedanticMode:( afterDeEscaped) /Xr1:(.a\x01.b)\n"
              "tolvanPedanticMode:(beforeDeEscaped) (/Dir:[2])/Wc:(*.c)\n"
              "tolvanPedanticMode:( afterDeEscaped) (/Dir:[2])/Wc:(*.c)\n");
}

// An empty value and a lone ';' both yield one empty element with a count of 1, not an empty list.
TEST_F(ValueParsersTest, Wildcards) {
    struct Case {
        const char* value;
        Strings list;
    } cases[] = {
        {"", {""}},
        {";", {""}},
        {"*.c;*.h", {"*.c", "*.h"}},
        {"a#;b?", {"a;b?"}},
    };
    for (const auto& c : cases) {
        std::string processed;
        Strings list;
        // The odd start value shows that wcReader sets the count rather than adding to it.
        int count = -5;
        wcReader("", false, c.value, processed, &list, &count);
        EXPECT_EQ(list, c.list) << c.value;
        EXPECT_EQ(count, int(c.list.size())) << c.value;
    }
    std::string processed;
    Strings list;
    int count = 0;
    // With the second argument true the elements are counted but not stored, so the list stays
    // empty. That is also why PedanticTrace can pass a null list in this mode.
    wcReader("(/Dir:[1])/Wc:", true, "*.c;*.h;*.x", processed, &list, &count);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(count, 3);
    EXPECT_EQ(test::exitOf([&] { wcReader("", false, "@x", processed, &list, &count); }), 113);
}

TEST_F(ValueParsersTest, DateRanges) {
    std::string processed;
    Strings list;
    int count = 0;
    // Split for the same reason as any hex escape before a hex digit: the A of ALL would otherwise
    // be taken into "\xFF".
    srdReader(false,
              "\xFF"
              "ALL;ALL",
              processed, &list, &count);
    EXPECT_EQ(list, (Strings{"\xFF"
                             "ALL",
                             "ALL"}));
    EXPECT_EQ(count, 2);
    list.clear();
    // The first element is valid, so this shows that the message quotes just the failing element
    // and not the whole value.
    EXPECT_EQ(test::exitOf([&] { srdReader(false, "ALL;bogus", processed, &list, &count); }), 110);
    // the reason comes from the date-range evaluator, without its '$'
    EXPECT_EQ(errText().rfind("TOLVAN110:(during processing /Srd:bogus) ", 0), 0u) << errText();
    EXPECT_EQ(errText().find('$'), std::string::npos) << errText();
}

struct SchCase {
    const char* value;
    Strings items;
    int width;
};

// An item without a switch gets /I in front, '+' becomes 0x05 and '$' becomes 0x06. The width is
// that of the longest stored item, capped at 30: "/Cabc", one operator byte and "/Idef" make 11,
// while the forty letters plus /I would be 42.
TEST_F(ValueParsersTest, SearchItems) {
    const std::string forty(40, 'q');
    const SchCase cases[] = {
        {"abc", {"/Iabc"}, 5},
        {"/Cabc+def", {"/Cabc\x05/Idef"}, 11},
        {"ab$/cde", {"/Iab\x06/cde"}, 9},
        {"#/x#;y;/iQQ", {"/I/x;y", "/iQQ"}, 6},
        {"a#+b#$c", {"/Ia+b$c"}, 7},
        {forty.c_str(), {"/I" + forty}, 30},
    };
    for (const auto& c : cases) {
        optLists().schItems.clear();
        optSlot(Opt::Sch) = c.value;
        schParser();
        EXPECT_EQ(optLists().schItems, c.items) << c.value;
        // The expected widths fall from 11 to 9 to 6, so a maximum carried over from an earlier
        // row would be noticed.
        EXPECT_EQ(optLists().schItemWidth, c.width) << c.value;
    }
}

// An item may hold one operator, and each side needs text after its optional switch. The message
// quotes the complete option value even when a later item fails, as in "ok;/C$x".
TEST_F(ValueParsersTest, SearchItemErrors) {
    const ListErrorCase cases[] = {
        {"a+b$c", 114, "error processing /Sch:a+b$c, Search str too complex:a+b$c limit to one operator of '+' or '$'"},
        {"/Xabc", 114, "error processing /Sch:/Xabc (/X) expecting /C or /I"},
        {"abc+/Qx", 114, "error processing /Sch:abc+/Qx (/Q) expecting /C or /I"},
        {"abc+", 114, "error processing /Sch:abc+; missing second search String"},
        {"abc+/c", 114, "error processing /Sch:abc+/c; missing second search String"},
        {"/c", 114, "error processing /Sch:/c; missing search string"},
        {"+abc", 114, "error processing /Sch:+abc; missing search string"},
        {"ok;/C$x", 114, "error processing /Sch:ok;/C$x; missing search string"},
        {"a#x", 111, " (option /Sch:a#x) Use of '#' must be one of the following: '#;/+$'"},
    };
    for (const auto& c : cases) {
        cap_.clearErr();
        optSlot(Opt::Sch) = c.value;
        EXPECT_EQ(test::exitOf([] { schParser(); }), c.status) << c.value;
        EXPECT_TRUE(saidMessage(c.status, c.message));
    }
    // An overlong item also ends with 114; only the status is checked.
    optSlot(Opt::Sch) = std::string(300, 'z');
    EXPECT_EQ(test::exitOf([] { schParser(); }), 114);
}

TEST_F(ValueParsersTest, DumpoForms) {
    // The stored form is the upper-case letter, a zero byte and then "/C" if given. The explicit
    // lengths are needed because a plain C string would stop at the zero byte: "Y\0/C" is 4 bytes,
    // "Y\0" is 2.
    const std::pair<const char*, std::string> accepted[] = {
        {"y/c", std::string("Y\0/C", 4)}, {"Y", std::string("Y\0", 2)}, {"2", std::string("2\0", 2)},
        {"b/C", std::string("B\0/C", 4)}, {"s", std::string("S\0", 2)},
    };
    for (const auto& [value, second] : accepted) {
        optSlot(Opt::Dumpo) = value;
        dumpoParser();
        EXPECT_EQ(secondSlot(Opt::Dumpo), second) << value;
    }
    // Refused are a missing letter, two letters, an unknown letter, a wrong suffix and a bare '/'.
    // The message repeats the value in the case it was typed.
    for (const char* value : {"/C", "YY", "Q", "Y/D", "YY/C", "y/"}) {
        cap_.clearErr();
        optSlot(Opt::Dumpo) = value;
        EXPECT_EQ(test::exitOf([] { dumpoParser(); }), 106) << value;
        EXPECT_TRUE(saidMessage(
            106, strf("'/Dumpo:%s' expecting one char from the set:YyNnAaSsBb2 followed by an optional '/C'", value)));
    }
    // This variant stores the same form but accepts just Y and N, so the 'a' below is refused
    // although it is in the set dumpoParser names.
    optSlot(Opt::Dumpo) = "n/c";
    dumpoParserSSc();
    EXPECT_EQ(secondSlot(Opt::Dumpo), std::string("N\0/C", 4));
    cap_.clearErr();
    optSlot(Opt::Dumpo) = "a";
    EXPECT_EQ(test::exitOf([] { dumpoParserSSc(); }), 106);
    EXPECT_TRUE(saidMessage(106, "'/Dumpo:a' expecting one char from the set:YyNn followed by an optional '/C'"));
}

}  // namespace
}  // namespace tolvan::test
