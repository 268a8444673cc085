/*
 * Checks how the value of /List: is turned into list requests, in normal and in snapshot mode, and
 * how bad values are refused. Tables of cases go through two helpers, which set the option
 * defaults and the run's field settings afresh for each case, parse the value and then look at
 * either the resulting requests or the captured error text. That setup must come before parsing,
 * because requests take the settings they don't name from it. The last test runs the real program
 * to show that a bad request ends the run before any directory is searched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "core_fixture.h"
#include "gather/dir_requests.h"
#include "options/field_settings.h"
#include "options/options.h"
#include "report/list_requests.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::fieldOf;

// One setting of a parsed request, by a short key: a field option name
// ("Lfa", "Lrdi") or the name of a ListRequest member.
std::string settingOf(const ListRequest& r, const std::string& key) {
    // Field options are kept together in r.fields and looked up by name; their keys start with a
    // capital L, so they can't clash with the lower-case member keys below.
    if (key.starts_with("Lf") || key.starts_with("Lr")) return std::string(1, fieldOf(r.fields, key));
    const std::map<std::string, std::function<std::string(const ListRequest&)>> members = {
        {"text", [](auto& q) { return q.text; }},          {"po", [](auto& q) { return q.primaryOrder; }},
        {"order", [](auto& q) { return q.order; }},        {"layout", [](auto& q) { return q.layout; }},
        {"mf", [](auto& q) { return q.miscFlags; }},       {"tl", [](auto& q) { return q.topLevel; }},
        {"cs", [](auto& q) { return q.commas; }},          {"kt", [](auto& q) { return q.kTrip; }},
        {"rst", [](auto& q) { return q.reqSummaryType; }}, {"uf", [](auto& q) { return q.uniqFiles; }},
        {"ufao", [](auto& q) { return q.uniqAttrs; }},     {"beg", [](auto& q) { return q.begTitle; }},
        {"end", [](auto& q) { return q.endTitle; }},       {"ut", [](auto& q) { return q.uniqType; }},
        {"cf", [](auto& q) { return q.compareFields; }},   {"dd", [](auto& q) { return q.deltaDir; }},
        {"ds", [](auto& q) { return q.deltaSize; }},       {"dp", [](auto& q) { return q.deltaPct; }},
        {"uff", [](auto& q) { return q.visibleFilter; }},  {"spc", [](auto& q) { return q.prevChange; }},
        {"xao", [](auto& q) { return q.ignoredAttrs; }},   {"xbo", [](auto& q) { return q.xxbo; }},
        {"xco", [](auto& q) { return q.xxco; }},           {"xso", [](auto& q) { return q.xxso; }},
        {"xzo", [](auto& q) { return q.xxzo; }},
    };
    // at() throws for a key that isn't in the table, so a mistyped key in a case fails the test
    // instead of comparing with an empty string.
    return members.at(key)(r);
}

// One expected setting. request is a zero-based index into listRequests() and must be below the
// count of its case; value is a std::string so that a row can also hold a computed result.
struct Expect {
    size_t request;
    const char* key;
    std::string value;
};

// A value that must parse. count is the number of requests it yields; settings that expects
// doesn't name are not checked.
struct AcceptCase {
    std::string list;
    size_t count;
    std::vector<Expect> expects;
};

// A value that must be refused. status is both the exit status and the number printed after
// TOLVAN, and message may be just the beginning of the text, as in the '/1T' row.
struct RefuseCase {
    std::string list;
    int status;
    std::string message;  // the text after "TOLVANnnn:"
};

class ListRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override { setUpPools(); }
    // Snapshot cases set the global run mode to 1; going back to 0 keeps that from reaching other
    // tests.
    void TearDown() override { run().runMode = 0; }

    // Option values as the command line would leave them: the table
    // defaults, their processed forms, and the given run field settings.
    void setUpMode(bool snapshot) {
        run().runMode = snapshot ? 1 : 0;
        loadDefaults(snapshot ? snapshotTable() : normalTable());
        // Copies the values loaded just above, so it has to follow loadDefaults. The tests call
        // the parser directly, without the command line handling that would fill these slots.
        for (int i = 0; i < kOptCount; ++i) {
            Opt o = static_cast<Opt>(i);
            if (hasSecondSlot(o)) secondSlot(o) = ov(o);
        }
        if (snapshot) {
            fieldSettings().outOfBox = test::snapshotFields();
            fieldSettings().run = test::snapshotFields({{"Lfa", '3'}, {"Lfd", '2'}});
        } else {
            fieldSettings().outOfBox = test::normalFields();
            fieldSettings().run = test::normalFields({{"Lfa", '3'}, {"Lfd", '4'}});
        }
    }

    // Parses a /List: value; the exit status, or 0 when parsing succeeded.
    int parse(const std::string& value, bool snapshot = false) {
        // The parsers take no argument; they read the option slot and leave their result in
        // listRequests().
        optSlot(Opt::List) = value;
        // Cleared here so that err() holds the messages of this one parse.
        cap.clearErr();
        try {
            snapshot ? parseListRequestsSsc() : parseListRequests();
        } catch (const RunExit& e) {
            // A refusal arrives as an exception that carries the exit status, which lets a table
            // go on to its next case.
            return e.status;
        }
        return 0;
    }

    // Runs a table of values that must parse. An ASSERT that fails leaves this helper, so the
    // remaining cases are skipped; the size check has to be one, because the loop after it indexes
    // the requests.
    void checkAccepted(const std::vector<AcceptCase>& cases, bool snapshot) {
        for (const auto& c : cases) {
            setUpMode(snapshot);
            ASSERT_EQ(parse(c.list, snapshot), 0) << c.list << "\n" << cap.err();
            ASSERT_EQ(listRequests().size(), c.count) << c.list;
            for (const auto& e : c.expects)
                EXPECT_EQ(settingOf(listRequests()[e.request], e.key), e.value)
                    << c.list << " request " << e.request << " " << e.key;
        }
    }

    // Runs a table of values that must be refused. These are EXPECT checks, so a wrong case
    // doesn't hide the ones after it.
    void checkRefused(const std::vector<RefuseCase>& cases, bool snapshot) {
        for (const auto& c : cases) {
            setUpMode(snapshot);
            EXPECT_EQ(parse(c.list, snapshot), c.status) << c.list;
            std::string head = strf("TOLVAN%03d:", c.status) + c.message;
            // Compares the beginning of the error text. substr accepts a length beyond the end, so
            // a missing message shows up as a mismatch.
            EXPECT_EQ(cap.err().substr(0, head.size()), head) << c.list;
        }
    }

    test::CapturedChannels cap;
};

// Requests are split at ';' and start again from the run's settings: in "/Lfd2;/Lft2" the second
// has Lfd 4. A leading '/=' starts from the previous request instead, so "/Lfd2;/=/Lft2" keeps Lfd
// 2. Empty pieces yield no request. A field without a value means 1, and '*' brings back the run's
// value: "/Lfa2/Lfa*" ends as 3.
TEST_F(ListRequestsTest, NormalModeSettings) {
    // 128 characters is the longest title accepted; NormalModeRefusals tries 129.
    const std::string title128(128, 't');
    checkAccepted(
        {
            {"/*", 1, {{0, "text", "/*"}, {0, "Lfa", "3"}, {0, "Lfd", "4"}, {0, "layout", "QIXDTHAZBSCUPNLRFMY"}}},
            {"/Lfa", 1, {{0, "Lfa", "1"}, {0, "Lfd", "4"}}},
            {"/Lfa2/Lfa*", 1, {{0, "Lfa", "3"}}},
            {"/Lrab/Lrdi7/Lfq9", 1, {{0, "Lrab", "1"}, {0, "Lrdi", "7"}, {0, "Lfq", "9"}}},
            {"/Lfd2;/=/Lft2", 2, {{1, "Lfd", "2"}, {1, "Lft", "2"}, {1, "text", "/=/Lft2"}}},
            {"/Lfd2;/Lft2", 2, {{1, "Lfd", "4"}, {1, "Lft", "2"}}},
            {"/Lfd2;;/Lft2;", 2, {{0, "text", "/Lfd2"}, {1, "text", "/Lft2"}}},
            {"/Lfd2/*", 1, {{0, "Lfd", "4"}}},
            {"/Lfd2/Lxlo:DT/Lxpo:AX/BD",
             1,
             {{0, "Lfd", "1"},
              {0, "Lfa", "5"},
              {0, "layout", "QIXDTHAZBSCUPNLRFMY"},
              {0, "po", "N"},
              {0, "order", "GN"},
              {0, "uf", "*OFF"},
              {0, "tl", "1"},
              {0, "kt", "0"}}},
            {"/Lxpo:", 1, {{0, "po", "N"}}},
            {"/Lxpo:ax", 1, {{0, "po", "AX"}}},
            {"/Lxpo:*dups-des", 1, {{0, "po", "*DUPS-DES"}}},
            {"/Lxkt:1/Lxcs:0/Lxrst:1/Lxtl:0", 1, {{0, "kt", "1"}, {0, "cs", "0"}, {0, "rst", "1"}, {0, "tl", "0"}}},
            {"/Lxlo:dtn", 1, {{0, "layout", "DTN"}}},
            {"/Lxlo:", 1, {{0, "layout", ""}}},
            {"/oNG", 1, {{0, "order", "GN"}}},
            {"/Lxo:s", 1, {{0, "order", "S"}}},
            {"/Lxmf:12/+Lxmf:31", 1, {{0, "mf", "1231"}}},
            {"/Lxuf:*off/Lxufao:hs", 1, {{0, "uf", "*OFF"}, {0, "ufao", "HS"}}},
            {"/Lrtbeg:Title!two/Lrtend:" + title128, 1, {{0, "beg", "Title!two"}, {0, "end", title128}}},
            {"/AT",
             1,
             {{0, "Lrdi", "6"},
              {0, "Lrns", "4"},
              {0, "Lrhe", "2"},
              {0, "Lrtr", "2"},
              {0, "Lrgt", "2"},
              {0, "Lrms", "2"},
              {0, "Lrzb", "3"},
              {0, "Lrab", "1"},
              {0, "Lrzz", "1"},
              {0, "Lrts", "1"},
              {0, "Lrlh", "0"},
              {0, "Lrrs", "3"},
              {0, "Lfa", "3"}}},
            {"/1", 1, {{0, "Lfa", "1"}, {0, "Lrlh", "1"}, {0, "Lrtr", "1"}}},
            {"/0", 1, {{0, "Lfa", "0"}, {0, "Lrgt", "0"}}},
            {"/1F", 1, {{0, "Lfa", "1"}, {0, "Lfu", "1"}, {0, "Lfy", "1"}, {0, "Lrgt", "2"}, {0, "Lrab", "0"}}},
            {"/0F", 1, {{0, "Lfq", "0"}, {0, "Lfs", "0"}, {0, "Lrrs", "3"}}},
            {"/1B", 1, {{0, "Lrab", "1"}, {0, "Lrzb", "1"}, {0, "Lrnd", "1"}, {0, "Lrdi", "0"}, {0, "Lfa", "3"}}},
            {"/1T/0B", 1, {{0, "Lrab", "0"}, {0, "Lrdi", "1"}, {0, "Lrhe", "1"}, {0, "Lrlh", "0"}}},
            {"/0T", 1, {{0, "Lrgt", "0"}, {0, "Lrrs", "3"}}},
        },
        false);
}

// Status 112 stands for a malformed or unknown option and for a bad field setting, 110 for a bad
// value after a colon. Field settings have two messages: '/Lrabx' isn't a setting character at
// all, while '/Lrab2' is a digit outside the set allowed for Lrab.
TEST_F(ListRequestsTest, NormalModeRefusals) {
    // The complete text after an unknown option, compared to its last character. A change to the
    // normal-mode option set or its order in the message must be repeated here.
    const std::string unknownTail =
        " unknown /List: option; must be 1 of the following:\n"
        " /Lrtbeg: /Lrtend: /Lxcs: /Lxkt: /Lxlo: /Lxmf: /Lxo: /o /Lxpo: /Lxrst: /Lxtl: /Lxuf: /Lxufao: /BD /* /= "
        "/1 /0 /1F /1B /1T /0T /0F /0B /AT \n"
        " /Lfa /Lfb /Lfc /Lfd /Lff /Lfh /Lfi /Lfl /Lfm /Lfn /Lfp /Lfq /Lfr /Lfs /Lft /Lfu /Lfx /Lfy /Lfz "
        "/Lrab/Lrcb/Lrhb/Lrnd/Lrrb/Lrsb/Lrzb/Lrdi/Lref/Lrgt/Lrhe/Lrlh/Lrll/Lrlp/Lrlt/Lrms/Lrne/Lrnf/Lrns/Lrrs"
        "/Lrse/Lrsf/Lrsl/Lrtr/Lrts/Lrzz\n";
    // A blank after ';' is not skipped: "/Lfa1; /Lft" is refused for its second piece, and the
    // message quotes that piece with its blank. '/Lrto1' is unknown here although snapshot mode
    // accepts Lrto.
    checkRefused(
        {
            {"Lfa1", 112, "'Lfa1' /List: options all require leading '/'\n"},
            {"/Lfa1; /Lft", 112, "' /Lft' /List: options all require leading '/'\n"},
            {"/Lfq12", 112, "'/Lfq12' /List: option '/Lfq' invalid setting; expecting 1 of:*0123456789\n"},
            {"/Lrabx", 112, "'/Lrabx' /List: option '/Lrab' invalid setting; expecting 1 of:01\n"},
            {"/Lf", 112, "'/Lf'" + unknownTail},
            {"/1X", 112, "'/1X'" + unknownTail},
            {"/Lrto1", 112, "'/Lrto1'" + unknownTail},
            {"/Lfa9", 112, "/Lfa9 invalid Char; validChars:*012345678\n"},
            {"/Lrab2", 112, "/Lrab2 invalid Char; validChars:01\n"},
            {"/Lrtbeg:a>b", 110, "/Lrtbeg: can NOT contain a '>' (a>b)\n"},
            {"/Lrtend:x>", 110, "/Lrtend: can NOT contain a '>' (x>)\n"},
            {"/Lrtbeg:" + std::string(129, 'x'), 110, "/Lrtbeg: too long " + std::string(129, 'x') + "\n"},
            {"/Lxcs:2", 110, "(/Lxcs:2) invalidValueMustbe 1 from the set:01\n"},
            {"/Lxkt:", 110, "(/Lxkt:) invalidValueMustbe 1 from the set:01\n"},
            {"/Lxrst:01", 110, "(/Lxrst:01) invalidValueMustbe 1 from the set:01\n"},
            {"/Lxtl:x", 110, "(/Lxtl:x) invalidValueMustbe 1 from the set:01\n"},
            {"/Lxpo:Q", 110,
             "(/Lxpo:Q) invalidValueMustbe:N,AR,DR,NX,AX,DX,AF,DF,NL,NU,DRL,DRU,NXL,NXU,DXL,DXU,DFL,DFU,*OFF,"
             "*DUPS-ASC,*DUPS-DES\n"},
            {"/Lxlo:DD", 110, "error processing '/Lxlo:DD' duplicate chars not allowed\n"},
        },
        false);
}

TEST_F(ListRequestsTest, SnapshotModeSettings) {
    // The size range is stored in its checked form, so the expected value is computed with
    // checkSizeRange. That row shows that the request holds the converted range, not that the
    // conversion is right.
    checkAccepted(
        {
            {"/*", 1, {{0, "Lfa", "3"}, {0, "layout", "XDTSPCZBAURNHFM"}, {0, "ds", "ALL"}, {0, "dp", "OFF"}}},
            {"/Lxxao:AH", 1, {{0, "xao", "AH"}}},
            {"/Lxxao:*all", 1, {{0, "xao", "*ALL"}}},
            {"/Lxxao:ah#", 1, {{0, "xao", "AH#"}}},
            {"/Lxut:ac/Lxsrdd:+/Lxspc:1", 1, {{0, "ut", "AC"}, {0, "dd", "+"}, {0, "spc", "1"}}},
            {"/Lxxbo:1234/Lxxco:5/Lxxso:1/Lxxzo:1",
             1,
             {{0, "xbo", "1234"}, {0, "xco", "5"}, {0, "xso", "1"}, {0, "xzo", "1"}}},
            {"/Lfx9/Lrto2/Lfp3", 1, {{0, "Lfx", "9"}, {0, "Lrto", "2"}, {0, "Lfp", "3"}}},
            {"/1F", 1, {{0, "Lfa", "1"}, {0, "Lfp", "1"}, {0, "Lfr", "1"}, {0, "Lrll", "1"}, {0, "Lrto", "0"}}},
            {"/0", 1, {{0, "Lfa", "0"}, {0, "Lrll", "0"}}},
            {"/Lfa7;/=/Lfd*", 2, {{1, "Lfa", "7"}, {1, "Lfd", "2"}}},
            {"/Lxlo:DT/Lxxao:AH/BD", 1, {{0, "layout", "XDTSPCZBAURNHFM"}, {0, "xao", ""}, {0, "Lfa", "8"}}},
            {"/Lxsrds:100,200", 1, {{0, "ds", checkSizeRange("100,200", 2)}}},
            {"/Lxmf:23/+Lxmf:2/Lxcf:sa/Lxuff:-k", 1, {{0, "mf", "232"}, {0, "cf", "SA"}, {0, "uff", "-K"}}},
        },
        true);
}

TEST_F(ListRequestsTest, SnapshotModeRefusals) {
    // Option sets differ by mode: '/Lfi1' and '/1T' are known in normal mode but refused here. The
    // flags for '/Lxmf:' are limited as well, to 23456. An empty value is refused for options such
    // as '/Lxxso:' and '/Lxut:', which need at least one character from their set.
    checkRefused(
        {
            {"/Lxxso:", 110, "/Lxxso: option require chars from set of '1'\n"},
            {"/Lxxzo:2", 110, "/Lxxzo: option require chars from set of '1'\n"},
            {"/Lxxbo:5", 110, "/Lxxbo: option require chars from set of '1234'\n"},
            {"/Lxxco:6", 110, "/Lxxco: option require chars from set of '12345'\n"},
            {"/Lxxao:AZ", 110, "/Lxxao: option require chars from set of 'ADHRSTCOEVLPN#' or '*ALL'\n"},
            {"/Lxxao:", 110, "/Lxxao: option require chars from set of 'ADHRSTCOEVLPN#' or '*ALL'\n"},
            {"/Lxut:", 110, "/Lxut: option require chars from set of 'ACD'\n"},
            {"/Lxut:ab", 110, "/Lxut: option require chars from set of 'ACD'\n"},
            {"/Lxsrdd:x", 110, "/Lxsrdd: option require chars from set of '*-+'\n"},
            {"/Lxspc:0", 110, "/Lxspc: option require chars from set of '1'\n"},
            {"/Lxsrds:abc", 110, "error with /Lxsrds:abc illegalCharacterFound\n"},
            {"/Lxsrdp:ALL", 110, "error with /Lxsrdp:ALL illegalCharacterFound\n"},
            {"/Lfa5", 112, "/Lfa5 invalid Char; validChars:*01378\n"},
            {"/Lfi1", 112,
             "'/Lfi1' unknown /List: option; must be 1 of the following:\n"
             " /Lrtbeg: /Lrtend: /Lxcf: /Lxlo: /Lxmf: /Lxspc: /Lxsrdd: /Lxsrdp: /Lxsrds: /Lxuff: /Lxut: /Lxxao: "
             "/Lxxbo: /Lxxco: /Lxxso: /Lxxzo: /BD /* /= /1 /0 /1F /0F \n"
             " /Lfa /Lfb /Lfc /Lfd /Lff /Lfh /Lfm /Lfn /Lfp /Lfr /Lfs /Lft /Lfu /Lfx /Lfz /Lrlh/Lrll/Lrlp/Lrsl/Lrto\n"},
            {"/Lrtoo", 112, "'/Lrtoo' /List: option '/Lrto' invalid setting; expecting 1 of:012\n"},
            {"/1T", 112, "'/1T' unknown /List: option"},
            {"/Lxmf:1", 110, "error processing '/Lxmf:1' option '/Lxmf:' expects chars from the set:23456\n"},
        },
        true);
}

TEST_F(ListRequestsTest, SnapshotRunRangesAreCheckedFirst) {
    setUpMode(true);
    optSlot(Opt::Lxsrds) = "xyz";
    if (hasSecondSlot(Opt::Lxsrds)) secondSlot(Opt::Lxsrds) = "xyz";
    EXPECT_EQ(parse("/*", true), 110);
    // 29 is the length of the expected text; the rest of the message is left open.
    EXPECT_EQ(cap.err().substr(0, 29), "TOLVAN110:error with /Lxsrds:");
    EXPECT_TRUE(listRequests().empty());

    // Loads the defaults again to replace the bad range of the first half.
    setUpMode(true);
    optSlot(Opt::Lxsrds) = "100,200";
    optSlot(Opt::Lxsrdd) = "-";
    if (hasSecondSlot(Opt::Lxsrdd)) secondSlot(Opt::Lxsrdd) = "";
    ASSERT_EQ(parse("/*", true), 0) << cap.err();
    EXPECT_EQ(listRequests()[0].deltaDir, "-");
    // The range was put into the first slot as typed. Parsing must leave the checked form in the
    // second slot, and the request takes over that same form.
    EXPECT_EQ(ov2(Opt::Lxsrds), checkSizeRange("100,200", 2));
    EXPECT_EQ(listRequests()[0].deltaSize, checkSizeRange("100,200", 2));
}

// The program stops before reading any directory when a request is bad.
TEST(ListRequestsRun, BadRequestEndsTheRun) {
    // The directory holds a file, so a run that did get as far as searching would have something
    // to find.
    test::TempDir tmp;
    tmp.file("a.txt", "x");
    // Messages have no line end here because they are compared with one split line. In "/Lfa;Lfd2"
    // the first request is valid, yet the second still ends the whole run.
    const RefuseCase cases[] = {
        {"/List:/Lfq12", 112, "'/Lfq12' /List: option '/Lfq' invalid setting; expecting 1 of:*0123456789"},
        {"/List:/Lfa;Lfd2", 112, "'Lfd2' /List: options all require leading '/'"},
        {"/List:/Lxpo:q", 110,
         "(/Lxpo:q) invalidValueMustbe:N,AR,DR,NX,AX,DX,AF,DF,NL,NU,DRL,DRU,NXL,NXU,DXL,DXU,DFL,DFU,*OFF,"
         "*DUPS-ASC,*DUPS-DES"},
        {"/List:/Lrtend:x>y", 110, "/Lrtend: can NOT contain a '>' (x>y)"},
    };
    for (const auto& c : cases) {
        test::RunResult r = test::runTolvan({c.list}, tmp.path());
        EXPECT_EQ(r.status, c.status) << c.list;
        std::vector<std::string> lines = r.errLines();
        // Guards the access to the first line: a run that prints no error must fail here and not
        // read past the end.
        ASSERT_FALSE(lines.empty()) << c.list;
        EXPECT_EQ(lines[0], strf("TOLVAN%03d:", c.status) + c.message) << c.list;
        EXPECT_EQ(r.out.find("searching for entries"), std::string::npos) << c.list;
    }
}

}  // namespace
}  // namespace tolvan
