// The field-settings string: building, reading, setting, summary and the
// resolution of '*' values.
#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "options/field_settings.h"
#include "options/options.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Checks the string that keeps the one-character settings of a run. Each entry takes six
// characters, a slash, the name padded to four and the value, as in "/Lfa 5" or "/Lrab0", so
// values can be read and overwritten in place by name. The string is built from the current option
// slots, which is why the tests load a table or change slots before building, and set or finish
// entries afterwards.
class FieldSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        io().curOut = &cap_.errStream();
        loadDefaults(normalTable());
    }
    void TearDown() override { loadDefaults(normalTable()); }
    test::CapturedChannels cap_;
};

TEST_F(FieldSettingsTest, BuildsOutOfTheBoxStrings) {
    const std::string fs = buildFieldSettings(false);
    EXPECT_EQ(fs,
              "/Lfa 5/Lfd 1/Lfm 1/Lfb 0/Lfz 0/Lfx 0/Lfc 0/Lff 5/Lfh 2/Lfi 0/Lfq 2/Lfy 0/Lfn 0/Lfp 0/Lfs 3"
              "/Lfr 0/Lfl 0/Lft 1/Lfu 0/Lrab0/Lrcb0/Lrdi0/Lref0/Lrhb0/Lrlh0/Lrll0/Lrlp0/Lrlt0/Lrnd0/Lrne0"
              "/Lrgt2/Lrms0/Lrrs3/Lrnf0/Lrns0/Lrrb0/Lrsb0/Lrzb0/Lrse0/Lrsf0/Lrsl0/Lrts0/Lrzz0/Lrhe0/Lrtr0");
    // The slots must hold snapshot defaults before the snapshot string is built, because building
    // copies whatever the slots contain.
    loadDefaults(snapshotTable());
    EXPECT_EQ(buildFieldSettings(true),
              "/Lfa 8/Lfd 1/Lfm 1/Lfb 0/Lfz 1/Lfx 3/Lfc 0/Lff 3/Lfh 1/Lfn 0/Lfs 1/Lft 1/Lfu 1/Lfp 1/Lfr 0"
              "/Lrlh0/Lrll1/Lrlp0/Lrsl0/Lrto0");
}

TEST_F(FieldSettingsTest, BuildTakesCurrentValuesAsTheyStand) {
    // A star is copied as it is; turning it into a real value is left to finishFieldSettings.
    optSlot(Opt::Lfa) = "*";
    optSlot(Opt::Lrtr) = "2";
    const std::string fs = buildFieldSettings(false);
    EXPECT_EQ(optValue("Lfa", fs), '*');
    EXPECT_EQ(optValue("Lrtr", fs), '2');
}

TEST_F(FieldSettingsTest, ReadAndSetByName) {
    std::string fs = buildFieldSettings(false);
    EXPECT_EQ(optValue("Lfm", fs), '1');
    EXPECT_EQ(optValue("Lrrs", fs), '3');
    setOption(fs, "Lrdi", '6');
    setOption(fs, "Lfq", '9');
    EXPECT_EQ(optValue("Lrdi", fs), '6');
    EXPECT_EQ(optValue("Lfq", fs), '9');
    EXPECT_EQ(optValue("Lfi", fs), '0');  // neighbour unchanged
    // Setting replaces one character and never changes the length: 45 entries of 6 characters make
    // 270.
    EXPECT_EQ(fs.size(), 270u);
}

TEST_F(FieldSettingsTest, UnknownNamesAreFatal) {
    std::string fs = buildFieldSettings(false);
    struct Case {
        bool set;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {false, "Lrto", "TOLVAN121:internal fatal error in optValue:Lrto"},
        {true, "Lzz", "TOLVAN121:internal fatal error in setOption:Lzz"},
    };
    for (const auto& c : cases) {
        cap_.clearErr();
        try {
            if (c.set)
                setOption(fs, c.name, '1');
            else
                optValue(c.name, fs);
            ADD_FAILURE() << c.name;
        } catch (const RunExit& e) {
            EXPECT_EQ(e.status, 121);
            EXPECT_EQ(cap_.err().rfind(c.message, 0), 0u) << cap_.err();
        }
    }
}

TEST_F(FieldSettingsTest, SetAllSetListAndSummary) {
    std::string fs = buildFieldSettings(false);
    // The summary keeps the order of the string, leaves out zeros and shows a 1 as the bare name,
    // so Lfd with 1 appears as /Lfd and Lfa with 5 as /Lfa5.
    EXPECT_EQ(nonZeroSummary(fs), "/Lfa5/Lfd/Lfm/Lff5/Lfh2/Lfq2/Lfs3/Lft/Lrgt2/Lrrs3");
    setAllOptions(fs, '0');
    EXPECT_EQ(nonZeroSummary(fs), "");
    // Names in the list may be followed by a blank or directly by the next slash.
    setOptionList(fs, "/Lfa /Lrab/Lfd ", '7');
    setOption(fs, "Lrzz", '1');
    EXPECT_EQ(nonZeroSummary(fs), "/Lfa7/Lfd7/Lrab7/Lrzz");
    setAllOptions(fs, '1');
    EXPECT_EQ(optValue("Lrtr", fs), '1');
    EXPECT_EQ(optValue("Lfa", fs), '1');
}

TEST_F(FieldSettingsTest, FinishingResolvesStarsToOutOfTheBoxDefaults) {
    optSlot(Opt::Lfa) = "3";  // run value must not leak into the resolution
    std::string fs = buildFieldSettings(false);
    for (const char* n : {"Lfa", "Lfb", "Lfc", "Lfd", "Lff", "Lfh", "Lfi", "Lfl", "Lfm", "Lfn", "Lfp", "Lfq", "Lfr",
                          "Lfs", "Lft", "Lfu", "Lfx", "Lfy", "Lfz"})
        setOption(fs, n, '*');
    // A concrete value has to pass through finishing unchanged.
    setOption(fs, "Lrab", '1');
    finishFieldSettings(fs, false);
    EXPECT_EQ(nonZeroSummary(fs), "/Lfa5/Lfd/Lfm/Lff5/Lfh2/Lfq2/Lfs3/Lft/Lrab/Lrgt2/Lrrs3");

    loadDefaults(snapshotTable());
    std::string ss = buildFieldSettings(true);
    setAllOptions(ss, '*');
    finishFieldSettings(ss, true);
    // Compares just the first 15 entries, 15 × 6 = 90 characters; the Lr entries behind them were
    // starred too but are not checked here.
    EXPECT_EQ(ss.substr(0, 90),
              "/Lfa 8/Lfd 1/Lfm 1/Lfb 0/Lfz 1/Lfx 3/Lfc 0/Lff 3/Lfh 1/Lfn 0/Lfs 1/Lft 1/Lfu 1/Lfp 1/Lfr 0");
}

}  // namespace
}  // namespace tolvan
