// The escape pass of list values and its inverse.
#include <string>
#include <utility>

#include "config/escapes.h"
#include "options/parse_fixture.h"

namespace tolvan::test {
namespace {

using EscapesTest = ParseFixture;

// The first character of escapable is the escape character, followed by those it may precede. The
// characters in extra may be escaped too, but stay plain text when they stand alone.
struct EscapeCase {
    const char* value;
    const char* escapable;
    const char* extra;
    std::string expected;
};

TEST_F(EscapesTest, MarksAndLiterals) {
    // A bare ';' becomes \x01, and runs of separators merge: ";a;;b" gives "a\x01b", though a
    // trailing one is kept. '@' is marked \x04 only at the start of an item, so "a@b" stays. An
    // incoming \x02 separates like ';'. The literals are split because "\x01b" would be read as
    // the single character 0x1b.
    const EscapeCase cases[] = {
        {"a#;b;c", "#;@", "",
         "a;b\x01"
         "c"},
        {";a;;b", "#;@", "",
         "a\x01"
         "b"},
        {"a;", "#;@", "", "a\x01"},
        {"@f;x;@g", "#;@", "",
         "\x04"
         "f\x01x\x01\x04g"},
        {"a@b", "#;@", "", "a@b"},
        {"#@x", "#;@", "", "@x"},
        {"@x", "#;", "", "@x"},
        {"##", "#;@", "", "#"},
        {"#/a", "#;/+$", "",
         "\x03"
         "a"},
        {"a+b$c", "#;/+$", "",
         "a\x05"
         "b\x06"
         "c"},
        {"a+b$c", "#;@", "$", "a+b$c"},
        {"a#$b#+", "#;/+$", "", "a$b+"},
        {"a#$b", "#;@", "$", "a$b"},
        {"a\x02"
         "b\x02",
         "#;@", "",
         "a\x01"
         "b\x01"},
        {"a;\x02"
         "b",
         "#;@", "",
         "a\x01"
         "b"},
        {"x\x02@f", "#;@", "",
         "x\x01\x04"
         "f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapePass(c.value, "/Xr1:", c.escapable, 111, c.extra), c.expected) << c.value;
}

struct EscapeErrorCase {
    const char* value;
    const char* extra;
    const char* message;
};

TEST_F(EscapesTest, ErrorsUseTheCallersNumber) {
    const EscapeErrorCase cases[] = {
        {"x#", "",
         " (option /Xr1:x#) Missing escaped Char which is required after '#'; if only '#' was meant then you "
         "need '##' possible escaped chars: '#;@'"},
        {"#x", "", " (option /Xr1:#x) Use of '#' must be one of the following: '#;@'"},
        {"a#$", "", " (option /Xr1:a#$) Use of '#' must be one of the following: '#;@'"},
    };
    for (const auto& c : cases) {
        // Drops the previous case's output, so that the message found belongs to this case.
        cap_.clearErr();
        // 117 differs from the 111 passed elsewhere, which shows that the number isn't built in.
        EXPECT_EQ(test::exitOf([&] { escapePass(c.value, "/Xr1:", "#;@", 117, c.extra); }), 117) << c.value;
        EXPECT_TRUE(saidMessage(117, c.message));
    }
}

TEST_F(EscapesTest, EscapetizeIsUndoneByTheEscapePass) {
    // Inside closed quotes ';' is escaped, outside it still separates; '#' and '@' are escaped in
    // both places, so "#@" becomes "###@".
    EXPECT_EQ(escapetize("\"a;b\";c#@d"), "\"a#;b\";c###@d");
    EXPECT_EQ(escapetize("\"a;b"), "\"a;b");  // no closing quote: the ';' still separates
    const std::pair<const char*, std::string> roundTrips[] = {
        {"a#b@c", "a#b@c"},
        {"@lead;x", "@lead\x01x"},
        {"\"q;uoted\";un", "\"q;uoted\"\x01un"},
        {"##;@@", "##\x01@@"},
    };
    // The text comes back unchanged except for a separating ';', which returns as \x01.
    for (const auto& [text, back] : roundTrips)
        EXPECT_EQ(escapePass(escapetize(text), "/Dir:", "#;@", 111, "$"), back) << text;
}

}  // namespace
}  // namespace tolvan::test
