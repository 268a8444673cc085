// The completions, each run by its own shell: bash calls the completion
// function as after a Tab, zsh completes on a pseudo-terminal (zpty) with
// compadd watched, fish answers `complete -C`. They offer the option names
// of the table that the command line uses, --help and --version, files and
// directories wherever a path may stand, and tolvanq's words; bash copes
// with ':' being a word break character, as it is by default.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "options/options.h"
#include "support/test_support.h"

namespace {

using tolvan::OptionEntry;
using tolvan::test::TempDir;

const std::string kBash = std::string(TOLVAN_BUILD_DIR) + "/tolvan.bash-completion";
const std::string kZsh = std::string(TOLVAN_BUILD_DIR) + "/_tolvan";
const std::string kFish = std::string(TOLVAN_BUILD_DIR) + "/tolvan.fish";

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string commandOutput(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd << "\n" << out;
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The tree the path cases complete in.
struct Tree {
    TempDir t;
    Tree() {
        t.file("mydir/a.txt");
        t.dir("mydir/sub");
        t.dir("my dir2");
        t.file("myfile.txt");
        t.file("-hfile");
    }
};

// Runs the bash completion function of the command for the text before
// the cursor, as bash would call it after Tab, in `cwd`; returns the
// candidates and, in `nospace`, whether no blank will follow.
std::vector<std::string> complete(const std::string& line, bool colonBreaks = true, const std::string& cwd = "",
                                  const std::string& env = "", bool* nospace = nullptr) {
    TempDir tmp;
    TempDir empty;
    const std::string script = tmp.file(
        "complete.sh", env + "cd " + shellQuote(cwd.empty() ? empty.path() : cwd) + "\nsource " + shellQuote(kBash) +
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
                           "spaced=1\n"
                           "compopt() { [[ $* == '-o nospace' ]] && spaced=0; }\n"
                           "fn=$(complete -p \"${COMP_WORDS[0]}\")\n"
                           "fn=${fn#*-F }\n"
                           "${fn%% *} \"${COMP_WORDS[0]}\"\n"
                           "echo \"${#COMPREPLY[@]} $spaced\"\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const std::string out = commandOutput("bash --norc --noprofile " + script + " 2>&1");
    std::vector<std::string> lines = tolvan::test::splitLines(out);
    if (lines.empty()) return {"(no output)"};
    const size_t count = std::stoul(lines[0]);
    if (nospace) *nospace = lines[0].substr(lines[0].find(' ') + 1) == "0";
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

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A socket like the monitor pipe of a run with process id `pid`.
struct FakeMonitor {
    int fd = -1;
    FakeMonitor(const std::string& dir, int pid) {
        fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = dir + "/tolvan" + std::to_string(pid);
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    }
    ~FakeMonitor() { ::close(fd); }
};

const std::vector<std::string> kQueries = {"ARGS",       "/Pf0", "/Pf1", "/Pf2", "/Pf3", "getPCPL", "platformVersion",
                                           "query1title"};

TEST(Completion, OffersTheOptionNamesOfTheTableInUse) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"tolvan ", plus(namesFrom(tolvan::normalTable(), ""), {"--help", "--version"})},
        {"tolvan /Lf", namesFrom(tolvan::normalTable(), "/Lf")},
        {"tolvan 'C:\\etc' /s", {"/s"}},
        {"tolvan /Dir", {"/Dir:"}},
        {"tolvan /nosuch", {}},
        {"tolvan --", {"--help", "--version"}},
        {"tolvan -h", {"-hx", "-h"}},
        {"tolvan /Sscm ", plus(namesFrom(tolvan::snapshotTable(), ""), {"--help", "--version"})},
        {"tolvan /Sscm /Lf", namesFrom(tolvan::snapshotTable(), "/Lf")},
        {"tolvan /Sscm /Lxsrd", {"/Lxsrdd:", "/Lxsrds:", "/Lxsrdp:"}},
        {"tolvan /Sscm", {"/Sscm"}},
        {"tolvanm /Lf", namesFrom(tolvan::normalTable(), "/Lf")},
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

// Files and directories wherever a path may stand, quoted as the shell
// needs; a directory ends in '/' and takes no blank after it.
TEST(Completion, OffersFilesAndDirectoriesWhereAPathStands) {
    Tree tree;
    const std::string abs = tree.t.path();
    std::string drive = "C:" + abs;  // the program's form of the tree
    std::replace(drive.begin(), drive.end(), '/', '\\');
    const std::vector<std::string> my = {"my\\ dir2/", "myfile.txt", "mydir/"};
    struct Case {
        std::string line;
        std::vector<std::string> want;
        bool colonBreaks = true;
    };
    const Case cases[] = {
        {"tolvan /s my", my},
        {"tolvan my", my},
        {"tolvanm my", my},
        {"tolvan mydir/", {"mydir/a.txt", "mydir/sub/"}},
        {"tolvan my\\ d", {"my\\ dir2/"}},
        {"tolvan 'my d", {"my dir2/"}},
        {"tolvan " + abs + "/myf", {abs + "/myfile.txt"}},
        {"tolvan -- -h", {"-hfile"}},
        {"tolvan @myf", {"@myfile.txt"}},
        {"tolvan /Dir:my", my},
        {"tolvan /Dir:myf", {"/Dir:myfile.txt"}, false},
        {"tolvan /Dir:@myf", {"@myfile.txt"}},
        {"tolvan /Of:mydir/", {"mydir/a.txt", "mydir/sub/"}},
        {"tolvan /Pfof:myf", {"myfile.txt"}},
        {"tolvan /Tdir:my", {"my\\ dir2/", "mydir/"}},
        {"tolvan /Sscm /Ssnf:myf", {"myfile.txt"}},
        {"tolvan /Sscm /Sspf:myf", {"myfile.txt"}},
        {"tolvan '" + drive + "\\my", {drive + "\\my dir2\\", drive + "\\mydir\\", drive + "\\myfile.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(complete(c.line, c.colonBreaks, abs)), sorted(c.want)) << c.line;

    // Nothing typed: the options and the entries here.
    EXPECT_EQ(sorted(complete("tolvan ", true, abs)),
              sorted(plus(namesFrom(tolvan::normalTable(), ""),
                          {"--help", "--version", "-hfile", "my\\ dir2/", "myfile.txt", "mydir/"})));

    bool nospace = false;
    EXPECT_EQ(complete("tolvan /s myd", true, abs, "", &nospace), std::vector<std::string>{"mydir/"});
    EXPECT_TRUE(nospace);
    EXPECT_EQ(complete("tolvan /s myf", true, abs, "", &nospace), std::vector<std::string>{"myfile.txt"});
    EXPECT_FALSE(nospace);
}

// tolvanq: its options first, the process ids of the running runs, then
// the queries after a process id.
TEST(Completion, OffersTolvanqItsWords) {
    TempDir runtime;
    FakeMonitor run(runtime.path(), 987654321);
    const std::string env = "export XDG_RUNTIME_DIR=" + shellQuote(runtime.path()) + "\n";
    const std::vector<std::string> first = complete("tolvanq ", true, "", env);
    for (const char* w : {"-w", "-h", "--help", "987654321"})
        EXPECT_NE(std::find(first.begin(), first.end(), w), first.end()) << w;
    EXPECT_EQ(complete("tolvanq 98765", true, "", env), std::vector<std::string>{"987654321"});
    EXPECT_EQ(complete("tolvanq -w 98765", true, "", env), std::vector<std::string>{"987654321"});
    EXPECT_EQ(complete("tolvanq 987654321 ", true, "", env), kQueries);
    EXPECT_EQ(complete("tolvanq 987654321 A", true, "", env), std::vector<std::string>{"ARGS"});
}

TEST(Completion, IsRegisteredForEachProgram) {
    TempDir tmp;
    const std::string script = tmp.file("reg.sh", "source " + shellQuote(kBash) + "\ncomplete -p\n");
    std::vector<std::string> lines = tolvan::test::splitLines(commandOutput("bash --norc --noprofile " + script));
    EXPECT_EQ(sorted(lines), (std::vector<std::string>{"complete -F _tolvan tolvan", "complete -F _tolvan tolvanm",
                                                       "complete -F _tolvanq tolvanq"}));
}

// zsh: each line typed on a pseudo-terminal and completed with Tab; the
// matches that the completion adds (compadd watched), sorted, per line.
std::vector<std::vector<std::string>> zshComplete(const std::vector<std::string>& lines, const std::string& cwd,
                                                  const std::string& env = "") {
    TempDir tmp;
    const std::string fpath = tmp.dir("fpath");
    {
        std::ifstream in(kZsh, std::ios::binary);
        std::ofstream out(fpath + "/_tolvan", std::ios::binary);
        out << in.rdbuf();
    }
    std::string script =
        "zmodload zsh/zpty\n"
        "zpty -b z zsh -f -i\n"
        "zpty -w z 'bindkey -e; PS1= PROMPT= RPROMPT=; fpath=(" +
        fpath +
        " $fpath); autoload -Uz compinit; compinit -u -D'\n"
        // Each compadd that adds matches prints them; the Tab widget marks
        // the end of a completion.
        "zpty -w z 'compadd() { if [[ \" $* \" == *\" -\"[OAD]\" \"* ]]; then builtin compadd \"$@\"; return; fi; "
        "local -a __h; builtin compadd -O __h \"$@\"; print -rl -- \"<\"\"m>\"${^__h}\"</m>\"; builtin compadd \"$@\"; "
        "}'\n"
        "zpty -w z '__tab() { zle complete-word; print \"<e\"\"nd>\"; }; zle -N __tab; bindkey \"^I\" __tab'\n"
        "zpty -w z " +
        shellQuote(env + "cd " + shellQuote(cwd) + "; print \"<re\"\"ady>\"") +
        "\n"
        "zpty -r z line '*<ready>*'\n"
        "for l in \"$@\"; do\n"
        "  zpty -w -n z \"$l\"$'\\t'\n"
        "  zpty -r z out '*<end>*'\n"
        "  print -r -- '<case>'\n"
        "  print -r -- \"$out\" | tr -d '\\r' | grep -a -o '<m>[^<]*</m>' | sort -u\n"
        "  zpty -w -n z $'\\C-e\\C-u'\n"
        "done\n"
        "zpty -d z\n";
    const std::string file = tmp.file("complete.zsh", script);
    std::string cmd = "timeout 60 zsh -f " + file;
    for (const std::string& l : lines) cmd += " " + shellQuote(l);
    const std::string out = commandOutput(cmd + " 2>&1");
    std::vector<std::vector<std::string>> r;
    for (const std::string& l : tolvan::test::splitLines(out)) {
        if (l == "<case>")
            r.emplace_back();
        else if (!r.empty() && l.size() > 7 && l.rfind("<m>", 0) == 0)
            r.back().push_back(l.substr(3, l.size() - 7));
    }
    EXPECT_EQ(r.size(), lines.size()) << out;
    r.resize(lines.size());
    return r;
}

TEST(Completion, ZshOffersOptionsPathsAndTolvanqWords) {
    Tree tree;
    TempDir runtime;
    FakeMonitor run(runtime.path(), 987654321);
    // zsh adds a path's last component (its directory stands before it)
    // and quotes it itself.
    const std::vector<std::string> my = {"my\\ dir2", "mydir", "myfile.txt"};
    std::string drive = "C:" + tree.t.path();  // the program's form of the tree
    std::replace(drive.begin(), drive.end(), '/', '\\');
    std::string typed = drive;  // as typed without quotes: each '\' doubled
    for (size_t at = 0; (at = typed.find('\\', at)) != std::string::npos; at += 2) typed.insert(at, "\\");
    const std::vector<std::string> myDrive = {drive + "\\my dir2\\", drive + "\\mydir\\", drive + "\\myfile.txt"};
    struct Case {
        std::string line;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"tolvan /s my", my},
        {"tolvanm my", my},
        {"tolvan " + tree.t.path() + "/myf", {"myfile.txt"}},
        {"tolvan mydir/", {"a.txt", "sub"}},
        {"tolvan /Dir:my", my},
        {"tolvan /Tdir:my", {"my\\ dir2", "mydir"}},
        {"tolvan /Of:myf", {"myfile.txt"}},
        {"tolvan @myf", {"myfile.txt"}},
        {"tolvan -- -h", {"-hfile"}},
        {"tolvan --", {"--help", "--version"}},
        {"tolvan -h", {"-h", "-hx"}},
        {"tolvan /Lf", sorted(namesFrom(tolvan::normalTable(), "/Lf"))},
        {"tolvan /Sscm /Lxsrd", {"/Lxsrdd:", "/Lxsrdp:", "/Lxsrds:"}},
        {"tolvan /nosuch", {}},
        {"tolvanq 987654321 ", sorted(kQueries)},
        {"tolvanq 98765", {"987654321"}},
        {"tolvan '" + drive + "\\my", myDrive},
        {"tolvan " + typed + "\\\\my", myDrive},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) lines.push_back(c.line);
    const auto got = zshComplete(lines, tree.t.path(), "export XDG_RUNTIME_DIR=" + shellQuote(runtime.path()) + "; ");
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::set<std::string> unique(got[i].begin(), got[i].end());
        EXPECT_EQ(std::vector<std::string>(unique.begin(), unique.end()), sorted(cases[i].want)) << cases[i].line;
    }
}

// fish: the candidates of `complete -C`, without their descriptions.
std::vector<std::string> fishComplete(const std::string& line, const std::string& cwd, const std::string& env = "") {
    TempDir tmp;
    const std::string script =
        tmp.file("complete.fish", env + "cd " + shellQuote(cwd) + "\nsource " + shellQuote(kFish) + "\ncomplete -C " +
                                      shellQuote(line) + "\n");
    std::vector<std::string> r;
    for (const std::string& l : tolvan::test::splitLines(commandOutput("fish --no-config " + script + " 2>&1")))
        r.push_back(l.substr(0, l.find('\t')));
    return sorted(r);
}

TEST(Completion, FishOffersOptionsPathsAndTolvanqWords) {
    Tree tree;
    TempDir runtime;
    FakeMonitor run(runtime.path(), 987654321);
    const std::string env = "set -gx XDG_RUNTIME_DIR " + shellQuote(runtime.path()) + "\n";
    const std::vector<std::string> my = {"my dir2/", "mydir/", "myfile.txt"};
    std::string drive = "C:" + tree.t.path();  // the program's form of the tree
    std::replace(drive.begin(), drive.end(), '/', '\\');
    struct Case {
        std::string line;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"tolvan /s my", my},
        {"tolvanm my", my},
        {"tolvan " + tree.t.path() + "/myf", {tree.t.path() + "/myfile.txt"}},
        {"tolvan mydir/", {"mydir/a.txt", "mydir/sub/"}},
        {"tolvan /Dir:my", {"/Dir:my dir2/", "/Dir:mydir/", "/Dir:myfile.txt"}},
        {"tolvan /Tdir:my", {"/Tdir:my dir2/", "/Tdir:mydir/"}},
        {"tolvan /Of:myf", {"/Of:myfile.txt"}},
        {"tolvan /Dir:@myf", {"/Dir:@myfile.txt"}},
        {"tolvan @myf", {"@myfile.txt"}},
        {"tolvan -- -h", {"-hfile"}},
        {"tolvan --", {"--help", "--version"}},
        {"tolvan -h", {"-h", "-hx"}},
        {"tolvan /Lf", sorted(namesFrom(tolvan::normalTable(), "/Lf"))},
        {"tolvan /Sscm /Lxsrd", {"/Lxsrdd:", "/Lxsrdp:", "/Lxsrds:"}},
        {"tolvan /nosuch", {}},
        {"tolvanq 987654321 ", sorted(kQueries)},
        {"tolvanq 98765", {"987654321"}},
        {"tolvanq -", {"--help", "-h", "-w"}},
        {"tolvan '" + drive + "\\my", {drive + "\\my dir2\\", drive + "\\mydir\\", drive + "\\myfile.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(fishComplete(c.line, tree.t.path(), env), sorted(c.want)) << c.line;
    // The options carry their short help.
    TempDir tmp;
    const std::string script =
        tmp.file("d.fish", "source " + shellQuote(kFish) + "\ncomplete -C " + shellQuote("tolvan /Dir") + "\n");
    EXPECT_EQ(commandOutput("fish --no-config " + script), "/Dir:\tdirectories\n");
}

}  // namespace
