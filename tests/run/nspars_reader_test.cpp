/*
 * Drives TextParser through successive parse() calls and checks each call's outcome, the block it
 * built and what it wrote to stdout and stderr. A text is paired with a list of Call values, and
 * expect_calls works through the list on a single parser, so each entry depends on where the one
 * before stopped reading. Blocks are compared in the text form that render gives. The random test
 * replaces written-out expectations with one digest over generated texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nspars_render.h"
#include "support/output_digest.h"

namespace {

using Outcome = TextParser::Outcome;

// A thrown message reaches stderr with a line feed, a syntax error reaches stdout without one;
// both are compared byte for byte.
const std::string kEndOfFile = " parser mess g=End of file\n";
const std::string kSyntaxError = " parser mess = syntax error";

// What one parse() call is expected to give.
struct Call {
    Outcome outcome;
    // Rendered block after the call, including members read before a failure; {} when there are
    // none.
    std::string block;
    std::string out = "";
    std::string err = "";
};

struct FileCase {
    const char* name;
    std::string text;
    std::vector<Call> calls;
};

void expect_calls(TextParser& parser, const std::vector<Call>& calls) {
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i + 1));
        const BlockRead read = read_block(parser);
        EXPECT_EQ(read.outcome, calls[i].outcome);
        EXPECT_EQ(read.result, calls[i].outcome == Outcome::Complete);
        EXPECT_EQ(read.block, calls[i].block);
        EXPECT_EQ(read.out, calls[i].out);
        EXPECT_EQ(read.err, calls[i].err);
    }
}

// Must stay below kEndOfFile: constants in one file are initialised from top to bottom, and this
// one copies that string.
const Call kEnd = {Outcome::EndOfInput, "{}", "", kEndOfFile};

TEST(ConfigReader, ReadsOneBlockPerCallAndGoesOnFromWhereTheLastEnded) {
    // The lists pin how much input a failing call consumes. In { int a = 1 : int b = 2 } the error
    // takes the colon, so int, b, =, 2 and } cost five more calls. A repeated scalar is noticed
    // with the closing brace already read, so the next block follows directly; a repeated array
    // stops at the brace of its values, and the block's own brace costs one syntax error. Input
    // that runs out inside a block or item gives Failed, between blocks EndOfInput, both with the
    // same message.
    const std::vector<FileCase> cases = {
        {"two blocks, then the end of the file on every later call", "{ int a = 1 } { int b = 2 }",
         {{Outcome::Complete, "{a=Int 1}"}, {Outcome::Complete, "{b=Int 2}"}, kEnd, kEnd}},
        {"blocks need no separator", "{int a=1}{int b=2}\n",
         {{Outcome::Complete, "{a=Int 1}"}, {Outcome::Complete, "{b=Int 2}"}, kEnd}},
        {"a token before a block is consumed by a syntax error", "x { int a = 1 }",
         {{Outcome::SyntaxError, "{}", kSyntaxError}, {Outcome::Complete, "{a=Int 1}"}, kEnd}},
        {"garbage between blocks costs one call per token", "{ int a = 1 } x 2 { int b = 2 }",
         {{Outcome::Complete, "{a=Int 1}"},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::Complete, "{b=Int 2}"},
          kEnd}},
        {"the next block starts after the offending token", "{ int a = 1 : int b = 2 } { int c = 3 }",
         {{Outcome::SyntaxError, "{a=Int 1}", kSyntaxError},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::Complete, "{c=Int 3}"}}},
        {"a cut last block fails, then the file has ended", "{ int a = 1 } { int eventType = 1 int b = 2",
         {{Outcome::Complete, "{a=Int 1}"}, {Outcome::Failed, "{eventType=Int 1}", "", kEndOfFile}, kEnd}},
        {"a comment after the last block", "{ int a = 1 } // the end",
         {{Outcome::Complete, "{a=Int 1}"}, kEnd}},
        {"blanks after the last block", "{ int a = 1 }\n\n\t \r\n", {{Outcome::Complete, "{a=Int 1}"}, kEnd}},
        {"an unfinished item after the last block is not a clean end", "{ int a = 1 } x",
         {{Outcome::Complete, "{a=Int 1}"}, {Outcome::Failed, "{}", "", kEndOfFile}, kEnd}},
        {"a failure ends its block just behind the last item read", "{ int a = 1 int a = 2 } { int b = 3 }",
         {{Outcome::Failed, "{a=Int 1}", "", " parser mess g=[a] already found\n"},
          {Outcome::Complete, "{b=Int 3}"}}},
        {"the value list starts empty after a failed array", "{ int a[] = {1} int a[] = {2} } { int c[] = {3} }",
         {{Outcome::Failed,
           "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 1 __Size$$DeclarationZ=Int 1 a=Int[1,1,1](1)}",
           "", " parser mess g=[a] already found\n"},
          {Outcome::SyntaxError, "{}", kSyntaxError},
          {Outcome::Complete, "{c=Int[1,1,1](3)}"}}},
        {"empty input", "", {kEnd, kEnd}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TextParser> parser = parser_over(c.text);
        expect_calls(*parser, c.calls);
    }
}

class ConfigFile : public testing::Test {
protected:
    // Runs after failed expectations too, so no file stays behind; for a test that wrote none, the
    // removal has no effect.
    void TearDown() override { std::remove(path.c_str()); }

    void write(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a parser opens it. Binary mode keeps \r\n as written on every platform.
        std::ofstream(path, std::ios::binary) << text;
    }

    // The running test's name is part of the path, which keeps tests of this fixture from sharing
    // a file.
    std::string path = testing::TempDir() + "nspars_reader_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
};

TEST_F(ConfigFile, FileIsReadBlockByBlockInBinaryMode) {
    write("// stages\r\n{ int eventType = 1 struct stageBulder { struct use[] { {\"c1\"} {c2} } } }\r\n"
          "{ int eventType = 1 int next = 1 }\r\n");
    TextParser parser(path);
    expect_calls(parser, {{Outcome::Complete,
                           "{eventType=Int 1 stageBulder={use=[{string=String 'c1'},{string=String 'c2'}]}}"},
                          {Outcome::Complete, "{eventType=Int 1 next=Int 1}"},
                          kEnd});
}

TEST_F(ConfigFile, MissingFileReadsAsTheEndOfTheFile) {
    // A file that cannot be opened does not show in the constructor; parse() reports it just like
    // empty input.
    TextParser parser(path + ".missing");
    expect_calls(parser, {kEnd, kEnd});
}

TEST(ConfigReader, LineOfTheLastByteReadLocatesAFailure) {
    std::unique_ptr<TextParser> parser = parser_over("{ int a = 1 }\n// two\n{ int b = 2\n  int c = : }\n");
    EXPECT_EQ(parser->line(), 1);
    expect_calls(*parser, {{Outcome::Complete, "{a=Int 1}"}});
    EXPECT_EQ(parser->line(), 1);
    expect_calls(*parser, {{Outcome::SyntaxError, "{b=Int 2}", kSyntaxError}});
    EXPECT_EQ(parser->line(), 4);
    expect_calls(*parser, {{Outcome::SyntaxError, "{}", kSyntaxError}, kEnd});
    EXPECT_EQ(parser->line(), 4);
}

TEST(ConfigReader, BlockHandleIsReplacedNotMergedInto) {
    std::unique_ptr<TextParser> parser = parser_over("{ int a = 1 }");
    psv block;
    block.init(Struct);
    block.declare("old", 5, true);
    // Taken before the parse, this handle must still show old=5 once block holds only the new
    // member.
    psv shared = block;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(parser->parse(block));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(render(block), "{a=Int 1}");
    EXPECT_EQ(render(shared), "{old=Int 5}");
}

TEST(ConfigReader, ParsersUsedInTurnEachReadTheirOwnInput) {
    std::unique_ptr<TextParser> first = parser_over("{ int a = 1 } { int b = 2 }");
    std::unique_ptr<TextParser> second = parser_over("{ int x = 1 } { int y = 2 }");
    expect_calls(*first, {{Outcome::Complete, "{a=Int 1}"}});
    expect_calls(*second, {{Outcome::Complete, "{x=Int 1}"}});
    expect_calls(*first, {{Outcome::Complete, "{b=Int 2}"}});
    // Destroying this parser must not disturb the first, which still has its end to report.
    second.reset();
    expect_calls(*first, {kEnd});
}

TEST(ConfigReader, EndOfTheFileAfterBlanksCommentsOrASlash) {
    // Only the byte after a slash tells a comment from punctuation, so a slash in last place is an
    // unfinished item and gives Failed, not EndOfInput. In /x the slash is complete and costs a
    // syntax error, then the unfinished x fails.
    const Call kSlashAtEnd = {Outcome::Failed, "{}", "", kEndOfFile};
    const std::vector<FileCase> cases = {
        {"comment without a line feed at the end", "{ int a = 1 } // end",
         {{Outcome::Complete, "{a=Int 1}"}, kEnd, kEnd}},
        {"comments and blanks of every kind before the end",
         "{ int a = 1 }\r\n\t// one\n;;\v\f// two\r\n \x01\xff", {{Outcome::Complete, "{a=Int 1}"}, kEnd}},
        {"comment right after the block", "{ int a = 1 }//x\n//y", {{Outcome::Complete, "{a=Int 1}"}, kEnd}},
        {"a slash as the last byte cuts a block short", "{ int a = 1 } /",
         {{Outcome::Complete, "{a=Int 1}"}, kSlashAtEnd, kEnd}},
        {"a slash before a block is a token of its own", "/{ int a = 1 }",
         {{Outcome::SyntaxError, "{}", kSyntaxError}, {Outcome::Complete, "{a=Int 1}"}, kEnd}},
        {"a slash and a byte before the end", "/x",
         {{Outcome::SyntaxError, "{}", kSyntaxError}, {Outcome::Failed, "{}", "", kEndOfFile}, kEnd}},
        {"only blanks and comments", "  // nothing\n\n", {kEnd, kEnd}},
        {"empty input", "", {kEnd, kEnd}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TextParser> parser = parser_over(c.text);
        expect_calls(*parser, c.calls);
    }
}

// Texts put together at random from pieces that end blocks, cut them short
// or sit between them, each read call by call; the digest of every call's
// outcome, block, messages and line was recorded from the lexer that threw
// at every end of the input.
TEST(ConfigReader, RandomTextsReadCallByCallAsRecorded) {
    // Adding, changing or reordering pieces changes the generated texts and with them the digest.
    const std::vector<std::string> pieces = {
        "{ int a = 1 }", "{int b=2}", "{ string s = \"x y\" }", "{ struct t { int c = 3 } }",
        " ", "\n", "\r\n", "\t", ";", "\x01", "\xe9", "// note\n", "// note", "//", "/", "/x", "x",
        "{", "}", "{ int d = ", "\"open", "12", "1e", "{ float f[2] = { 1 2 } }", ":"};
    // The standard fixes the output of mt19937 for a given seed, and plain remainders avoid the
    // distribution classes, whose results differ between libraries. All texts draw from this one
    // generator, so an extra draw shifts every later text.
    std::mt19937 random(46);
    OutputDigest digest;
    for (int text = 0; text < 400; ++text) {
        std::string config;
        const int count = static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i) config += pieces[random() % pieces.size()];
        std::unique_ptr<TextParser> parser = parser_over(config);
        // There is no early stop at the end of the input, so calls made after it enter the digest
        // as well.
        for (int call = 0; call < 8; ++call) {
            const BlockRead read = read_block(*parser);
            // The outcome is added as its number, so renumbering the enumerators changes the
            // digest too.
            digest.add(std::to_string(static_cast<int>(read.outcome)) + (read.result ? "+" : "-") +
                       read.block + "|" + read.out + "|" + read.err + "|" +
                       std::to_string(parser->line()) + "\n");
        }
    }
    EXPECT_EQ(digest.value, 6854228092274320649ULL);
}

}  // namespace
