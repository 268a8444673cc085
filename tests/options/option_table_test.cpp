// Option tables, value validation, defaults, /00 and the character-set
// lookups.
#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "base/run_state.h"
#include "options/options.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Calls the option tables and the functions over them directly, without starting the program.
// Option slots and the run state are shared by the whole process, so the fixture turns tracing off
// before a test and afterwards turns it off again and reloads the normal defaults. Tests pick
// table rows by name through row() and compare exact result strings. Where a function writes
// messages or trace lines, the text is read back from the captured channels, and a fatal error
// shows up as a thrown RunExit instead of ending the test process.
class OptionTableTest : public ::testing::Test {
  protected:
    void SetUp() override { run().debugTrace = 0; }
    void TearDown() override {
        run().debugTrace = 0;
        loadDefaults(normalTable());
    }
    test::CapturedChannels cap_;
};

// Throws on an unknown name, so a mistyped row in a case table fails with that name instead of
// dereferencing null. The flag picks the table because both modes can hold the same name with
// other rules: "*" for /Lfa gives 5 in one and 8 in the other.
const OptionEntry& row(bool snapshot, const char* name) {
    const OptionEntry* r = rowNamed(snapshot ? snapshotTable() : normalTable(), name);
    if (!r) throw std::runtime_error(std::string("no row ") + name);
    return *r;
}

TEST_F(OptionTableTest, NoNameIsShadowedByAnEarlierPrefix) {
    // The parser takes the first row whose name is a prefix of the token.
    for (auto table : {normalTable(), snapshotTable()}) {
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].isHeading()) continue;
            // Only later rows matter, since a longer name placed first is still found. If "/s"
            // stood before a row "/sx", the token "/sx" would be read as /s with the value "x".
            // Two equal names fail as well, because a string starts with itself.
            for (size_t j = i + 1; j < table.size(); ++j) {
                if (table[j].isHeading()) continue;
                EXPECT_FALSE(std::string_view(table[j].optname).starts_with(table[i].optname))
                    << table[i].optname << " hides " << table[j].optname;
            }
        }
    }
}

TEST_F(OptionTableTest, TablesHoldEveryRowInOrder) {
    // The sizes include heading rows, so adding an option or a heading means changing these
    // numbers, and an insertion near the top also moves the heading expected at index 7.
    EXPECT_EQ(normalTable().size(), 125u);
    EXPECT_EQ(snapshotTable().size(), 63u);
    EXPECT_STREQ(normalTable().front().optname, "/hx");
    EXPECT_STREQ(normalTable().back().optname, "/o");
    EXPECT_STREQ(snapshotTable().back().optname, "/Lxxzo:");
    // Two names may write one slot: /Lxo: and /o set the same option.
    EXPECT_EQ(row(false, "/Lxo:").slot, row(false, "/o").slot);
    EXPECT_EQ(row(false, "/Pfof:").slot, Opt::Pfof);
    EXPECT_STREQ(normalTable()[7].shortHelp, "\n **** /Dir: and DORA* (/Dir: OverRideAble options) ****");
    EXPECT_TRUE(normalTable()[7].isHeading());
    EXPECT_EQ(rowNamed(normalTable(), "HEADING"), nullptr);
}

// Both lists are samples, not the full sets. The enumerator is printed as a number so that a
// failure tells which one broke.
TEST_F(OptionTableTest, SecondSlotsExactlyForProcessedOptions) {
    for (Opt o : {Opt::Ecrc, Opt::Lxpo, Opt::Lxtl, Opt::a, Opt::o, Opt::Mf, Opt::Dumpo, Opt::Sch, Opt::Srs, Opt::Tdir,
                  Opt::Dir, Opt::Lxxao, Opt::Lxsrdp, Opt::Lxuff})
        EXPECT_TRUE(hasSecondSlot(o)) << static_cast<int>(o);
    for (Opt o : {Opt::Lfa, Opt::Lrgt, Opt::Ve, Opt::Of, Opt::List, Opt::Schml, Opt::Py, Opt::Mf2, Opt::Lxcs})
        EXPECT_FALSE(hasSecondSlot(o)) << static_cast<int>(o);
}

// One checkValues call. The function returns a single string for both outcomes: the value to
// store, or an error text marked by a leading backspace.
struct CheckCase {
    bool snapshot;
    const char* name;
    std::string value;
    std::string expected;  // "\b..." for an error
};

TEST_F(OptionTableTest, CheckValuesOverEveryKind) {
    const std::string npo = "N,AR,DR,NX,AX,DX,AF,DF,NL,NU,DRL,DRU,NXL,NXU,DXL,DXU,DFL,DFU,*OFF,*DUPS-ASC,*DUPS-DES";
    // An empty value takes the row's default where it has one: /Lfa gives 1, /s gives ALL, but
    // /Dir: reports a missing value. Limits are tried on both sides, such as 80 and 79 or 4096 and
    // 4097 for /Schml:, and 1024 and 1025 characters for /Dir:. The two number kinds write
    // "\bmissingValue" without the blank that the other kinds have. A keyword is returned as
    // typed, so "ax" stays in lower case.
    const CheckCase cases[] = {
        // chars
        {false, "/Lfa", "", "1"},
        {false, "/Lfa", "*", "5"},
        {false, "/Lfa", "3", "3"},
        {false, "/Lfa", "9", "\b invalidCharacter; validChars:*012345678"},
        {false, "/Lfa", "12", "\b lengthTooLong; maxLen=1"},
        {false, "/Lrab", "*", "\b invalidCharacter; validChars:01"},
        {false, "/b", "", "1"},
        {false, "/Eop", "", "1"},
        {false, "/Daws:", "", "\b missingValue"},
        {false, "/Ecrc:", "y", "y"},
        {false, "/Ecrc:", "x", "\b invalidCharacter; validChars:YyNn"},
        {false, "/Ve:", "*", "2"},
        {true, "/Lfa", "*", "8"},
        {true, "/Lxspc:", "", "0"},
        // charsBlk
        {false, "/Mf2:", "", ""},
        {false, "/Mf2:", "135", "135"},
        {false, "/Mf2:", "123456", "\b lengthTooLong; maxLen=5"},
        {false, "/Mf2:", "9", "\b invalidCharacter; validChars:12345678"},
        {true, "/Lxxso:", "", ""},
        // str
        {false, "/s", "", "ALL"},
        {false, "/Sch:", "", ""},
        {false, "/Dir:", "", "\b missingValue"},
        {false, "/Dir:", std::string(1024, 'd'), std::string(1024, 'd')},
        {false, "/Dir:", std::string(1025, 'd'), "\b lengthTooLong; maxLen=1024"},
        {false, "/Lxmf:", "", ""},
        {false, "/Mf:", "", "BCZYXR2"},
        // num1
        {false, "/Schml:", "80", "80"},
        {false, "/Schml:", "79", "\b valueTooLow; minVal=80"},
        {false, "/Schml:", "4097", "\b valueTooHigh; maxVal=4096"},
        {false, "/Schml:", "12345678901234", "\b tooManyDigits"},
        {false, "/Schml:", "1x", "\b digitExpected"},
        {false, "/Schml:", "", "\bmissingValue"},
        // numStar
        {false, "/Py:", "*", "*"},
        {false, "/Py:", "*abc", "*abc"},
        {false, "/Py:", "40", "40"},
        {false, "/Py:", "41", "\b valueTooHigh; maxVal=40"},
        {false, "/Py:", "-1", "\b digitExpected"},
        {false, "/Py:", "", "\bmissingValue"},
        // strs
        {false, "/Lxpo:", "ax", "ax"},
        {false, "/Lxpo:", "*dups-asc", "*dups-asc"},
        {false, "/Lxpo:", "", "N"},
        {false, "/Lxpo:", "Q", "\b invalidValueMustbe:" + npo},
        {false, "/Lxpo:", "AXX", "\b invalidValueMustbe:" + npo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkValues(row(c.snapshot, c.name), c.value), c.expected) << c.name << " '" << c.value << "'";
}

TEST_F(OptionTableTest, CheckValuesLengthTooShortForms) {
    // Rows made by hand reach the too-short messages. Here the bounds 2 and 3 are both allowed
    // lengths, and the characters after '$' are the permitted set.
    const OptionEntry chars{"/Zc", "", Opt::None, "a", nullptr, "chars:2,3$abc"};
    // The upper figure of a "str" rule is one more than the longest value: with 9, eight
    // characters pass and nine are refused with maxLen=8.
    const OptionEntry str{"/Zs", "", Opt::None, "", nullptr, "str:3,9"};
    EXPECT_EQ(checkValues(chars, "a"), "\b lengthTooShort minLen=2");
    // Empty input is reported as missing, not as too short, even though the row has the default
    // "a".
    EXPECT_EQ(checkValues(chars, ""), "\b missingValue");
    EXPECT_EQ(checkValues(chars, "abca"), "\b lengthTooLong; maxLen=3");
    EXPECT_EQ(checkValues(str, "ab"), "\b lengthTooShort; minLen=3");
    EXPECT_EQ(checkValues(str, "abcdefgh"), "abcdefgh");
    EXPECT_EQ(checkValues(str, "abcdefghi"), "\b lengthTooLong; maxLen=8");
}

TEST_F(OptionTableTest, RowsWithoutValueRefuseOne) {
    std::string r = checkValues(row(false, "/00"), "x");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], '\b');
    // Indexing is valid even for an empty result: it would give '\0' and fail the comparison.
    EXPECT_EQ(checkValues(row(false, "/BD"), "D")[0], '\b');
}

// /Lfa goes from 3 back to 5, while the second slot of /Lxpo: still holds AX after the reload.
// Code that needs a second slot cleared can't rely on loadDefaults for it.
TEST_F(OptionTableTest, LoadDefaultsRestoresValuesNotSecondSlots) {
    loadDefaults(normalTable());
    optSlot(Opt::Lfa) = "3";
    secondSlot(Opt::Lxpo) = "AX";
    loadDefaults(normalTable());
    EXPECT_EQ(ov(Opt::Lfa), "5");
    EXPECT_EQ(ov(Opt::Dir), ".");
    EXPECT_EQ(ov(Opt::Lxlo), "QIXDTHAZBSCUPNLRFMY");
    EXPECT_EQ(secondSlot(Opt::Lxpo), "AX");
    loadDefaults(snapshotTable());
    EXPECT_EQ(ov(Opt::Lfa), "8");
    EXPECT_EQ(ov(Opt::Lxlo), "XDTSPCZBAURNHFM");
}

TEST_F(OptionTableTest, ZeroOutputOptionsNormalMode) {
    loadDefaults(normalTable());
    // A non-empty title makes the clearing visible. Text options end up empty, whereas the numeric
    // ones end up as "0".
    optSlot(Opt::Lrtbeg) = "title";
    zeroOutputOptions(false);
    EXPECT_EQ(ov(Opt::Lrgt), "0");
    EXPECT_EQ(ov(Opt::Lfa), "0");
    EXPECT_EQ(ov(Opt::Lrrs), "0");
    EXPECT_EQ(ov(Opt::Lrtbeg), "");
    EXPECT_EQ(ov(Opt::Lrtend), "");
    for (Opt o : {Opt::Soo, Opt::Foo, Opt::Ve, Opt::Vn}) EXPECT_EQ(ov(o), "0");
    EXPECT_EQ(ov(Opt::Lxcs), "1");
    EXPECT_EQ(ov(Opt::List), "/*");
    EXPECT_EQ(cap_.out(), "");
}

TEST_F(OptionTableTest, ZeroOutputOptionsSnapshotModeKeepsSearchOptions) {
    // The normal defaults go in first so that slots without a snapshot row also hold a known
    // value.
    loadDefaults(normalTable());
    loadDefaults(snapshotTable());
    optSlot(Opt::Foo) = "2";
    zeroOutputOptions(true);
    EXPECT_EQ(ov(Opt::Lrll), "0");
    EXPECT_EQ(ov(Opt::Lfx), "0");
    EXPECT_EQ(ov(Opt::Ve), "0");
    EXPECT_EQ(ov(Opt::Vn), "0");
    // Normal mode sets these two to 0 as well; in snapshot mode they must survive, including the 2
    // assigned above.
    EXPECT_EQ(ov(Opt::Soo), "1");
    EXPECT_EQ(ov(Opt::Foo), "2");
    EXPECT_EQ(ov(Opt::Lxut), "ACD");
}

TEST_F(OptionTableTest, ZeroOutputOptionsTracesWhenDebugging) {
    loadDefaults(normalTable());
    run().debugTrace = 1;
    zeroOutputOptions(false);
    const std::string& t = cap_.out();
    // Each option gives a pair of lines, the name first and then the name with its new value. A
    // cleared text option therefore ends in a blank. Searching backwards from position 0 tests for
    // a prefix.
    EXPECT_EQ(t.rfind("1optRecord.optname:/Lfa\n2optRecord.optname:/Lfa 0\n", 0), 0u) << t.substr(0, 80);
    EXPECT_NE(t.find("1optRecord.optname:/Lrtbeg:\n2optRecord.optname:/Lrtbeg: \n"), std::string::npos);
    EXPECT_NE(t.find("2optRecord.optname:/Vn: 0\n"), std::string::npos);
}

TEST_F(OptionTableTest, OptionCharsLookups) {
    EXPECT_EQ(optionChars("Lfq"), "*0123456789");
    EXPECT_EQ(optionChars("Lrdi"), "01234567");
    // The two lookups take the name without its '/' and can differ for one option, so a caller
    // must pick the one for its mode.
    EXPECT_EQ(optionCharsSSc("Lfa"), "*01378");
    EXPECT_EQ(optionCharsSSc("Lrto"), "012");
}

TEST_F(OptionTableTest, OptionCharsUnknownNameIsFatal) {
    struct Case {
        bool snapshot;
        const char* name;
        const char* message;
    };
    // Each name is given to the wrong lookup: "Lrto" is known to optionCharsSSc, as shown above,
    // but is fatal in optionChars.
    const Case cases[] = {
        {false, "Lrto", "TOLVAN125:fatal error in optionChars option=Lrto\n"},
        {true, "Lfi", "TOLVAN125:fatal error in optionCharsSSc option=Lfi\n"},
    };
    for (const auto& c : cases) {
        // The message is expected at the very start of the captured text, so what the previous
        // case wrote must go first.
        cap_.clearErr();
        try {
            c.snapshot ? optionCharsSSc(c.name) : optionChars(c.name);
            // Reached only when the lookup returns instead of throwing.
            ADD_FAILURE() << c.name;
        } catch (const RunExit& e) {
            EXPECT_EQ(e.status, 125);
            EXPECT_EQ(cap_.err().rfind(c.message, 0), 0u) << cap_.err();
        }
    }
}

}  // namespace
}  // namespace tolvan
