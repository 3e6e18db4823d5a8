/*
 * Runs cLex over short texts and compares what it cuts out with literal lists. lex_all turns one
 * input into strings such as I:int or =:= and appends the message that stopped it, so one vector
 * comparison checks both the items and the failure. The table covers the token rules; the other
 * tests cover the length limit, repeated calls at the end of the input and a stream that failed
 * before the first read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cLex.h"

namespace {

// Every item of text up to the end of the input, each as "<kind>:<text>" with
// the kind as a character, then the failure that ended it.
std::vector<std::string> lex_all(const std::string& text) {
    cLex lex(std::make_unique<std::istringstream>(text));
    std::vector<std::string> items;
    // An exception is the only way out of the loop. A const char* becomes the last entry, marked
    // with !, while any other type passes through and fails the test.
    try {
        for (;;) {
            LexItem item = lex.getNextItem();
            items.push_back(std::string(1, static_cast<char>(item.kind)) + ":" + item.text);
        }
    } catch (const char* message) {
        items.push_back(std::string("!") + message);
    }
    return items;
}

using Items = std::vector<std::string>;

struct LexCase {
    const char* name;
    std::string text;
    Items items;
};

TEST(ConfigLexer, CutsTextIntoItems) {
    // An identifier or number is finished only by the byte after it, so "a b" yields just I:a; a
    // string ends at its own quote. A sign joins a number only behind an exponent mark: 1e-5 is
    // one item, 3-1 is three. One literal is split before cd because a hex escape would take those
    // letters as digits.
    const std::vector<LexCase> cases = {
        {"identifiers and punctuation", "int a = 1 ",
         {"I:int", "I:a", "=:=", "N:1", "!End of file"}},
        {"semicolons and other bytes are skipped", "int a = 1; int b = 2;\n",
         {"I:int", "I:a", "=:=", "N:1", "I:int", "I:b", "=:=", "N:2", "!End of file"}},
        {"negative exponent belongs to the number", "1e-5 ", {"N:1e-5", "!End of file"}},
        {"positive exponent belongs to the number", "2.5e+3 ", {"N:2.5e+3", "!End of file"}},
        {"upper-case exponent mark", "1E5 ", {"N:1E5", "!End of file"}},
        {"minus after a number without exponent", "3-1 ", {"N:3", "-:-", "N:1", "!End of file"}},
        {"number characters", "0x10 1.2.3 2y ", {"N:0x10", "N:1.2.3", "N:2", "I:y", "!End of file"}},
        {"leading dot is punctuation", ".5 ", {".:.", "N:5", "!End of file"}},
        {"underscore and digits in identifiers", "_a1 Int INT ", {"I:_a1", "I:Int", "I:INT", "!End of file"}},
        {"slash between identifiers", "a/b ", {"I:a", "/:/", "I:b", "!End of file"}},
        {"double slash starts a comment", "a//b\nc ", {"I:a", "I:c", "!End of file"}},
        {"comment runs past semicolons to the line end", "// see; x = 1\ny ", {"I:y", "!End of file"}},
        {"comment ends at a line feed after a carriage return", "// c\r\nz ", {"I:z", "!End of file"}},
        {"string keeps escapes as written", "\"a\\\"b\"", {"S:a\\\"b", "!End of file"}},
        {"string keeps a path backslash", "\"C:\\data\"", {"S:C:\\data", "!End of file"}},
        {"string may span lines and hold any byte", "\"x\ny;\x01\xe9\"", {"S:x\ny;\x01\xe9", "!End of file"}},
        {"empty string", "\"\" ", {"S:", "!End of file"}},
        {"bytes from 128 up end an identifier", "ab\xc3\xa9" "cd ", {"I:ab", "I:cd", "!End of file"}},
        {"unterminated string is lost", "\"abc", {"!End of file"}},
        {"last identifier without a byte after it is lost", "a b", {"I:a", "!End of file"}},
        {"empty input", "", {"!End of file"}},
        {"comment at the end of the input", "{ } // done", {"{:{", "}:}", "!End of file"}},
    };
    for (const LexCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lex_all(c.text), c.items);
    }
}

TEST(ConfigLexer, ItemOfMaximumLengthFitsAndOneMoreByteOverflows) {
    // The limit counts the item's text, so the quotes around a string use none of it. One byte
    // more throws before the item is handed out, leaving the message as the only entry.
    const std::string longest(cLex::kMaxItemLength, 'a');
    EXPECT_EQ(lex_all(longest + " "), (Items{"I:" + longest, "!End of file"}));
    EXPECT_EQ(lex_all("\"" + longest + "\""), (Items{"S:" + longest, "!End of file"}));
    EXPECT_EQ(lex_all(longest + "a "), (Items{"!parser overflow!!!"}));
    EXPECT_EQ(lex_all("\"" + longest + "b\""), (Items{"!parser overflow!!!"}));
}

TEST(ConfigLexer, EndOfFileIsRaisedAgainOnEveryLaterCall) {
    cLex lex(std::make_unique<std::istringstream>("x "));
    EXPECT_EQ(lex.getNextItem().text, "x");
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_THROW(lex.getNextItem(), const char*);
        // The x was complete, so the end is met between items, and throwing must not change that
        // for later calls.
        EXPECT_TRUE(lex.betweenItems());
    }
}

TEST(ConfigLexer, FailedStreamReadsAsEndOfFile) {
    auto input = std::make_unique<std::istringstream>("{ int a = 1 }");
    // The buffer holds text, but a stream with failbit set delivers none of it.
    input->setstate(std::ios::failbit);
    cLex lex(std::move(input));
    try {
        lex.getNextItem();
        FAIL() << "an item from a failed stream";
    } catch (const char* message) {
        EXPECT_STREQ(message, "End of file");
    }
}

}  // namespace
