// The manual page: its option entries are the rows of the two option
// tables, in their order, grouped under their headings and with their
// defaults; it names no option that the tables lack; groff formats it
// without a warning.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options/options.h"

namespace {

using tolvan::OptionEntry;

const std::string kPage = std::string(TOLVAN_SOURCE_DIR) + "/doc/tolvan.1";

std::vector<std::string> pageLines() {
    std::ifstream in(kPage);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Text of a roff line as it reads: font changes dropped, escapes resolved.
std::string plain(const std::string& roff) {
    std::string out;
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            out += roff[i];
            continue;
        }
        const char c = roff[++i];
        if (c == 'f')
            ++i;  // \fB \fR \fI \fP
        else if (c == 'e')
            out += '\\';
        else if (c == '-')
            out += '-';
        else if (c == '&' || c == 'c') {
        }                                            // zero-width, joined line
        else if (c == '(' && i + 2 < roff.size()) {  // \(aq and kin
            const std::string name = roff.substr(i + 1, 2);
            out += name == "aq" ? "'" : name == "en" ? "-" : name == "bu" ? "*" : "?";
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string headingTitle(const char* help) {
    std::string h = help;
    const size_t b = h.find_first_not_of("\n *");
    const size_t e = h.find_last_not_of(" *");
    return h.substr(b, e - b + 1);
}

// The table as the page must show it: "== title" for each heading that
// opens a group, "name [default]" (or "name") for each option row.
std::vector<std::string> expectedEntries(std::span<const OptionEntry> table) {
    std::vector<std::string> r;
    for (const auto& row : table) {
        if (row.isHeading()) {
            const std::string title = headingTitle(row.shortHelp);
            if (title[0] != '(') r.push_back("== " + title);  // "(...)" is a note, not a group
            continue;
        }
        std::string e = row.optname;
        if (row.defaultValue) e += std::string(" [") + row.defaultValue + "]";
        r.push_back(e);
    }
    return r;
}

// The entries of one .SH section of the page, in the same form; the first
// group (the help options, which have no heading in the tables) is not
// counted as a heading.
std::vector<std::string> pageEntries(const std::string& section) {
    std::vector<std::string> lines = pageLines(), r;
    bool inside = false, anyOption = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind(".SH ", 0) == 0) {
            inside = plain(l.substr(4)) == "\"" + section + "\"" || plain(l.substr(4)) == section;
            continue;
        }
        if (!inside) continue;
        if (l.rfind(".SS ", 0) == 0) {
            std::string t = plain(l.substr(4));
            if (t.size() >= 2 && t.front() == '"') t = t.substr(1, t.size() - 2);
            if (anyOption) r.push_back("== " + t);
        } else if (l == ".TP" && i + 1 < lines.size()) {
            r.push_back(plain(lines[++i]));
            anyOption = true;
        }
    }
    return r;
}

TEST(ManPage, OptionEntriesAreTheTableRowsWithTheirDefaultsInHelpOrder) {
    struct Case {
        const char* section;
        std::span<const OptionEntry> table;
    };
    for (const Case& c :
         {Case{"OPTIONS", tolvan::normalTable()}, Case{"SNAPSHOT-COMPARE OPTIONS", tolvan::snapshotTable()}}) {
        const std::vector<std::string> want = expectedEntries(c.table);
        const std::vector<std::string> got = pageEntries(c.section);
        ASSERT_GT(want.size(), 40u);
        EXPECT_EQ(got, want) << c.section;
    }
}

// Every bold word that looks like an option (a '/' and a letter, digit or
// '?') is an option of one of the tables with a value its grammar takes.
TEST(ManPage, NamesNoOptionTheTablesLack) {
    auto known = [](const std::string& word) {
        if (word == "/Util" || word == "/Sflw") return true;  // the utility mode's words
        for (auto table : {tolvan::normalTable(), tolvan::snapshotTable()}) {
            const OptionEntry* best = nullptr;
            for (const auto& row : table)
                if (!row.isHeading() && word.rfind(row.optname, 0) == 0 &&
                    (!best || std::string_view(row.optname).size() > std::string_view(best->optname).size()))
                    best = &row;
            if (!best) continue;
            if (word == best->optname) return true;  // the name alone, as in its entry
            const std::string value = tolvan::checkValues(*best, word.substr(std::string_view(best->optname).size()));
            if (value.empty() || value[0] != '\x08') return true;
        }
        return false;
    };
    std::vector<std::string> bold;
    for (const std::string& l : pageLines()) {
        // Bold text: arguments of .B, the alternating ones of .BR/.BI and
        // .RB/.IB, and inline \fB runs.
        std::vector<std::string> args;
        std::istringstream in(l.substr(l.find(' ') == std::string::npos ? l.size() : l.find(' ') + 1));
        for (std::string a; in >> a;) args.push_back(a);
        const std::string macro = l.substr(0, l.find(' '));
        for (size_t i = 0; i < args.size(); ++i) {
            if (macro == ".B" || ((macro == ".BR" || macro == ".BI") && i % 2 == 0) ||
                ((macro == ".RB" || macro == ".IB") && i % 2 == 1))
                bold.push_back(plain(args[i]));
        }
        for (size_t at = l.find("\\fB"); at != std::string::npos; at = l.find("\\fB", at + 1)) {
            size_t end = l.find("\\f", at + 3);
            std::istringstream run(plain(l.substr(at, end == std::string::npos ? std::string::npos : end - at)));
            for (std::string w; run >> w;) bold.push_back(w);
        }
    }
    size_t checked = 0;
    for (std::string w : bold) {
        if (!w.empty() && w.front() == '"') w.erase(0, 1);
        if (!w.empty() && w.back() == '"') w.pop_back();
        if (w.size() < 2 || w[0] != '/' || !(std::isalnum(static_cast<unsigned char>(w[1])) || w[1] == '?')) continue;
        ++checked;
        EXPECT_TRUE(known(w)) << "the page names " << w;
    }
    EXPECT_GT(checked, 150u);
}

TEST(ManPage, GroffFormatsItWithoutWarnings) {
    const std::string cmd = "groff -man -ww -z '" + kPage + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
}

TEST(ManPage, TitleCarriesTheProjectVersion) {
    const std::vector<std::string> lines = pageLines();
    ASSERT_FALSE(lines.empty());
    std::string th;
    for (const std::string& l : lines)
        if (l.rfind(".TH ", 0) == 0) th = l;
    EXPECT_NE(th.find("\"tolvan " TOLVAN_PROJECT_VERSION "\""), std::string::npos) << th;
}

}  // namespace
