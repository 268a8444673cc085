// JSON texts of the exports: the strict form with its base64 rule and the
// raw form of the ncdu export.
#include <gtest/gtest.h>

#include "export/json_text.h"

namespace tolvan {
namespace {

struct TextCase {
    std::string in;
    std::string strict;
    std::string raw;
};

TEST(JsonText, StrictAndRawFormsOfOddNames) {
    const TextCase cases[] = {
        {"plain.txt", "\"plain.txt\"", "\"plain.txt\""},
        {"q\"uote\\back", "\"q\\\"uote\\\\back\"", "\"q\\\"uote\\\\back\""},
        {"lf\nline\ttab\r", "\"lf\\nline\\ttab\\r\"", "\"lf\\nline\\ttab\\r\""},
        {std::string("c\x01\x1f\x7f", 4), "\"c\\u0001\\u001f\\u007f\"", std::string("\"c\\u0001\\u001f\x7f\"")},
        {"<script>&", "\"\\u003cscript\\u003e\\u0026\"", "\"<script>&\""},
        {"\xe2\x80\xa8 \xe2\x80\xa9", "\"\\u2028 \\u2029\"", "\"\xe2\x80\xa8 \xe2\x80\xa9\""},
        {"f\xc3\xa5gel \xf0\x9f\x90\xa6", "\"f\xc3\xa5gel \xf0\x9f\x90\xa6\"", "\"f\xc3\xa5gel \xf0\x9f\x90\xa6\""},
        // Not UTF-8: a lone 0xff, an overlong '/', a surrogate, a cut sequence.
        {"\xff", "{\"bytes\":\"/w==\"}", "\"\xff\""},
        {"a\xc0\xaf", "{\"bytes\":\"YcCv\"}", "\"a\xc0\xaf\""},
        {"\xed\xa0\x80", "{\"bytes\":\"7aCA\"}", "\"\xed\xa0\x80\""},
        {"ab\xe2\x80", "{\"bytes\":\"YWLigA==\"}", "\"ab\xe2\x80\""},
        {"", "\"\"", "\"\""},
    };
    for (const TextCase& c : cases) {
        std::string strict, raw;
        appendJsonText(strict, c.in);
        appendRawJsonText(raw, c.in);
        EXPECT_EQ(strict, c.strict) << c.in;
        EXPECT_EQ(raw, c.raw) << c.in;
    }
}

TEST(JsonText, Base64OfEveryTailLength) {
    EXPECT_EQ(base64(""), "");
    EXPECT_EQ(base64("f"), "Zg==");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64("foo"), "Zm9v");
    EXPECT_EQ(base64("foob"), "Zm9vYg==");
    EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

}  // namespace
}  // namespace tolvan
