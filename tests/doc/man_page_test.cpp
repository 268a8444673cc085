// The manual pages. tolvan(1): its option entries are the rows of the two
// option tables, in their order, grouped under their headings and with
// their defaults; it names no option that the tables lack, and every
// environment variable and fatal status of the program. Every page: man
// and groff format it without a warning, with the sections a reader looks
// for.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options/options.h"
#include "support/test_support.h"

namespace {

using tolvan::OptionEntry;

const std::string kPage = std::string(TOLVAN_SOURCE_DIR) + "/doc/tolvan.1";

std::vector<std::string> pageLines(const std::string& page = kPage) {
    std::ifstream in(page);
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

// The output of a shell command; `status` gets its exit status.
std::string shellOutput(const std::string& cmd, int& status) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        status = -1;
        return {};
    }
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    status = pclose(p);
    return out;
}

std::string sourcePage(const std::string& name) { return std::string(TOLVAN_SOURCE_DIR) + "/doc/" + name; }

// Each page with the sections it must have, in their order.
struct Page {
    const char* name;
    std::vector<std::string> sections;
};
const Page kPages[] = {
    {"tolvan.1",
     {"NAME", "SYNOPSIS", "DESCRIPTION", "PATHS AND DRIVES", "OPTIONS", "SNAPSHOT-COMPARE OPTIONS", "ENVIRONMENT",
      "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}},
    {"tolvanm.1", {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}},
    {"tolvanq.1",
     {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "NOTES", "EXAMPLES",
      "SEE ALSO"}},
};

TEST(ManPage, GroffFormatsEachPageWithoutWarnings) {
    for (const Page& page : kPages) {
        int status = 0;
        const std::string out = shellOutput("groff -man -ww -z '" + sourcePage(page.name) + "' 2>&1", status);
        EXPECT_EQ(status, 0) << page.name << out;
        EXPECT_EQ(out, "") << page.name;
    }
}

// man renders each page as a reader sees it, without a warning, with its
// sections in order and its name line.
TEST(ManPage, ManShowsEachPageWithItsSections) {
    for (const Page& page : kPages) {
        const std::string path = sourcePage(page.name);
        tolvan::test::TempDir tmp;
        const std::string errFile = tmp.join("err");
        int status = 0;
        const std::string out = shellOutput(
            "MANWIDTH=80 MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8 man --warnings -l '" + path + "' 2>'" + errFile + "'",
            status);
        std::ifstream errIn(errFile);
        const std::string err((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << page.name << err;
        EXPECT_EQ(err, "") << page.name;
        std::vector<std::string> headings;
        for (const std::string& l : tolvan::test::splitLines(out))
            if (!l.empty() && std::isupper(static_cast<unsigned char>(l[0])) && l.find("  ") == std::string::npos)
                headings.push_back(l);
        EXPECT_EQ(headings, page.sections) << page.name;
        const std::string program = std::string(page.name).substr(0, std::string(page.name).find('.'));
        EXPECT_NE(out.find("       " + program + " - "), std::string::npos) << page.name << out;
    }
}

TEST(ManPage, TitlesCarryTheProjectVersion) {
    for (const Page& page : kPages) {
        const std::vector<std::string> lines = pageLines(sourcePage(page.name));
        ASSERT_FALSE(lines.empty()) << page.name;
        std::string th;
        for (const std::string& l : lines)
            if (l.rfind(".TH ", 0) == 0) th = l;
        EXPECT_NE(th.find("\"tolvan " TOLVAN_PROJECT_VERSION "\""), std::string::npos) << page.name << th;
    }
}

// Each page refers the reader to the other two.
TEST(ManPage, SeeAlsoNamesTheOtherPages) {
    for (const Page& page : kPages) {
        const std::vector<std::string> lines = pageLines(sourcePage(page.name));
        std::string seeAlso;
        bool inside = false;
        for (const std::string& l : lines) {
            if (l.rfind(".SH ", 0) == 0)
                inside = l == ".SH \"SEE ALSO\"";
            else if (inside)
                seeAlso += l + "\n";
        }
        for (const Page& other : kPages) {
            if (&other == &page) continue;
            const std::string name = std::string(other.name).substr(0, std::string(other.name).find('.'));
            EXPECT_NE(seeAlso.find(".BR " + name + " (1)"), std::string::npos) << page.name << " lacks " << name;
        }
    }
}

// The text of one .SH section of tolvan(1), as it reads.
std::string sectionText(const std::string& section) {
    std::string text;
    bool inside = false;
    for (const std::string& l : pageLines()) {
        if (l.rfind(".SH ", 0) == 0) {
            std::string t = l.substr(4);
            if (t.size() >= 2 && t.front() == '"') t = t.substr(1, t.size() - 2);
            inside = t == section;
        } else if (inside) {
            const size_t blank = l.find(' ');
            text += plain(l[0] == '.' ? (blank == std::string::npos ? "" : l.substr(blank + 1)) : l) + "\n";
        }
    }
    return text;
}

// Every match of `pattern`'s first group in the program's sources.
std::set<std::string> inSources(const std::regex& pattern) {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(TOLVAN_SOURCE_DIR) + "/src")) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) found.insert((*m)[1]);
    }
    return found;
}

// ENVIRONMENT has an entry for every variable the programs look up by
// name, and for every one in the README's table.
TEST(ManPage, EnvironmentNamesEveryVariableTheProgramReads) {
    std::set<std::string> names =
        inSources(std::regex(R"re((?:getEnv|getEnvPath|envText|envNumber|getenv)\(\s*"([A-Za-z_][A-Za-z_0-9]*)")re"));
    const size_t fromSources = names.size();
    std::ifstream readme(std::string(TOLVAN_SOURCE_DIR) + "/README.md");
    bool table = false;
    for (std::string l; std::getline(readme, l);) {
        if (l.rfind("#", 0) == 0) table = l == "### Environment variables";
        std::smatch m;
        if (table && std::regex_search(l, m, std::regex(R"(^\| `([A-Za-z_][A-Za-z_0-9]*)` \|)"))) names.insert(m[1]);
    }
    EXPECT_GT(fromSources, 15u);
    EXPECT_GT(names.size(), fromSources);  // the README adds PAGER, read through a name held in a variable

    std::set<std::string> entries;
    const std::vector<std::string> lines = pageLines();
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0) inside = lines[i] == ".SH ENVIRONMENT";
        if (inside && lines[i] == ".TP" && i + 1 < lines.size() && lines[i + 1].rfind(".B ", 0) == 0)
            entries.insert(plain(lines[i + 1].substr(3)));
    }
    for (const std::string& n : names) EXPECT_EQ(entries.count(n), 1u) << "ENVIRONMENT lacks " << n;
}

// EXIT STATUS names the number of every fatal message the program can end
// with ("104 to 115" names a range).
TEST(ManPage, ExitStatusNamesEveryFatalMessage) {
    const std::set<std::string> numbers = inSources(std::regex(R"(fatalMsg\(\s*([0-9]+)\s*,)"));
    EXPECT_GT(numbers.size(), 20u);
    const std::string text = sectionText("EXIT STATUS");
    std::set<int> named;
    const std::regex number(R"(\b([0-9]+)(?: to ([0-9]+))?\b)");
    for (std::sregex_iterator m(text.begin(), text.end(), number), end; m != end; ++m) {
        const int from = std::stoi((*m)[1]);
        const int to = (*m)[2].matched ? std::stoi((*m)[2]) : from;
        for (int n = from; n <= to; ++n) named.insert(n);
    }
    for (const std::string& n : numbers) EXPECT_EQ(named.count(std::stoi(n)), 1u) << "EXIT STATUS lacks " << n;
}

// tolvanq(1) has an entry for every option of tolvanq's own usage text.
TEST(ManPage, TolvanqPageHasEveryOptionOfItsUsage) {
    const tolvan::test::RunResult r = tolvan::test::runProgram(std::string(TOLVAN_BUILD_DIR) + "/tolvanq", {"--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> options;
    const std::regex option(R"((?:^|[\s\[])(-[a-z]\b|--[a-z]+))");
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), option), end; m != end; ++m) options.insert((*m)[1]);
    ASSERT_FALSE(options.empty()) << r.out;
    options.insert({"-h", "--help"});  // taken, though the usage does not name them
    const std::vector<std::string> lines = pageLines(sourcePage("tolvanq.1"));
    std::string entries;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP") entries += plain(lines[i + 1]) + "\n";
    for (const std::string& o : options) EXPECT_NE(entries.find(o), std::string::npos) << "tolvanq(1) lacks " << o;
}

}  // namespace
