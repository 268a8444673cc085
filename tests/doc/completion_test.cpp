// The bash completion: sourced into bash, it offers the option names of
// the table that the command line uses, and copes with ':' being a word
// break character, as it is by default.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "options/options.h"
#include "support/test_support.h"

namespace {

using tolvan::OptionEntry;

const std::string kCompletion = std::string(TOLVAN_BUILD_DIR) + "/tolvan.bash-completion";

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the completion function for the text before the cursor, as bash
// would call it after Tab; returns the candidates.
std::vector<std::string> complete(const std::string& line, bool colonBreaks = true) {
    tolvan::test::TempDir tmp;
    const std::string script = tmp.file(
        "complete.sh", "source " + shellQuote(kCompletion) +
                           "\n"
                           "COMP_WORDBREAKS=" +
                           shellQuote(colonBreaks ? "\"'><=;|&(:" : "\"'><=;|&(") +
                           "\n"
                           "COMP_LINE=" +
                           shellQuote(line) +
                           "\n"
                           "COMP_POINT=${#COMP_LINE}\n"
                           "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
                           "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                           "[[ $COMP_LINE == *' ' ]] && { COMP_WORDS+=(''); COMP_CWORD=$(( COMP_CWORD + 1 )); }\n"
                           "_tolvan tolvan\n"
                           "echo \"${#COMPREPLY[@]}\"\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    FILE* p = popen(("bash --norc --noprofile " + script + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    std::vector<std::string> lines = tolvan::test::splitLines(out);
    if (lines.empty()) return {"(no output)"};
    const size_t count = std::stoul(lines[0]);
    lines.erase(lines.begin());
    lines.resize(count);  // printf prints one empty line for no candidates
    return lines;
}

// Names of a table's rows that begin with `prefix`, in table order.
std::vector<std::string> namesFrom(std::span<const OptionEntry> table, const std::string& prefix) {
    std::vector<std::string> r;
    for (const auto& row : table)
        if (!row.isHeading() && std::string(row.optname).rfind(prefix, 0) == 0) r.push_back(row.optname);
    return r;
}

TEST(Completion, OffersTheOptionNamesOfTheTableInUse) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"tolvan ", namesFrom(tolvan::normalTable(), "")},
        {"tolvan /Lf", namesFrom(tolvan::normalTable(), "/Lf")},
        {"tolvan 'C:\\etc' /s", {"/s"}},
        {"tolvan /Dir", {"/Dir:"}},
        {"tolvan /nosuch", {}},
        {"tolvan /Sscm ", namesFrom(tolvan::snapshotTable(), "")},
        {"tolvan /Sscm /Lf", namesFrom(tolvan::snapshotTable(), "/Lf")},
        {"tolvan /Sscm /Lxsrd", {"/Lxsrdd:", "/Lxsrds:", "/Lxsrdp:"}},
        {"tolvan /Sscm", {"/Sscm"}},
    };
    for (const Case& c : cases) EXPECT_EQ(complete(c.line), c.want) << c.line;
    // The snapshot table differs from the normal one, so the cases above
    // tell them apart.
    EXPECT_NE(namesFrom(tolvan::normalTable(), "/Lf"), namesFrom(tolvan::snapshotTable(), "/Lf"));
}

// bash replaces only the part of the word after its last ':': the
// candidate must not repeat what stands before it.
TEST(Completion, WordWithColonIsCompletedAfterTheColon) {
    EXPECT_EQ(complete("tolvan /Dir:", true), std::vector<std::string>{""});
    EXPECT_EQ(complete("tolvan /Dir:", false), std::vector<std::string>{"/Dir:"});
    EXPECT_EQ(complete("tolvan /Sscm /Lxsrds:", true), std::vector<std::string>{""});
}

TEST(Completion, IsRegisteredForTolvan) {
    tolvan::test::TempDir tmp;
    const std::string script = tmp.file("reg.sh", "source " + shellQuote(kCompletion) + "\ncomplete -p tolvan\n");
    FILE* p = popen(("bash --norc --noprofile " + script + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, "complete -F _tolvan tolvan\n");
}

}  // namespace
