/*
 * Feeds small configuration texts to the parser and compares everything the first parse() call
 * leaves: the rendered block, the outcome, the boolean result and the text on both output streams.
 * Most tests are tables of Snippet rows run through expect_reads; the last three build long inputs
 * to reach the limits of the scope stack and of the grammar's own stacks. Two kinds of failure are
 * kept apart throughout: a refused value or name reports on the error stream as Failed, a text
 * that doesn't fit the grammar reports on the output stream as SyntaxError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nspars_render.h"

namespace {

using Outcome = TextParser::Outcome;

// One configuration snippet and everything its first parse() call gives.
struct Snippet {
    const char* name;
    // A std::string, not a literal, because one row builds its text from 16383 repeated
    // characters.
    std::string text;
    Outcome outcome;
    // The rendered block lists its members in byte order of their names, not in order of
    // declaration: upper case comes before "_", and "_" before lower case. "{ half h = 0.5 float f
    // = h }" is therefore expected as f first, then h.
    std::string block;
    // Rows that leave out and err away demand silence on that stream, so an unexpected warning
    // fails them.
    std::string out = "";
    std::string err = "";
};

void expect_reads(const std::vector<Snippet>& snippets) {
    for (const Snippet& s : snippets) {
        // Puts the label of the row into each failure message, since all rows share the same
        // checks.
        SCOPED_TRACE(s.name);
        const BlockRead read = read_first_block(s.text);
        EXPECT_EQ(read.block, s.block);
        EXPECT_EQ(read.outcome, s.outcome);
        // parse() returns true for a complete block only; Failed and SyntaxError both give false.
        EXPECT_EQ(read.result, s.outcome == Outcome::Complete);
        EXPECT_EQ(read.out, s.out);
        EXPECT_EQ(read.err, s.err);
    }
}

const Outcome kComplete = Outcome::Complete;
const Outcome kFailed = Outcome::Failed;
const Outcome kSyntaxError = Outcome::SyntaxError;
// Goes to the output stream without a line end, unlike the messages built by failure().
const std::string kSyntaxMessage = " parser mess = syntax error";

// The full error-stream text of a Failed block, with its "g=" marker and line end.
std::string failure(const std::string& text) { return " parser mess g=" + text + "\n"; }

// Expressions are computed in double and converted only when stored. So 7/2 is 3.5 and becomes 3
// in an int, while 1/3 in a float keeps 0.3333 although both operands are written as integers, and
// 1/0 is infinity instead of an error.
TEST(ConfigGrammar, ScalarsStoreExpressionsWithTheirConversion) {
    // Narrow integer types keep the low bits of the value: 300 - 256 = 44 in an unsigned char,
    // 70000 - 65536 = 4464 in a short, 200 - 256 = -56 in a char, and 5e9 - 4294967296 = 705032704
    // in an unsigned int. A half or float beyond its range becomes infinite instead.
    expect_reads({
        {"division truncates toward zero", "{ int a = 7/2 }", kComplete, "{a=Int 3}"},
        {"negative division truncates toward zero", "{ int a = -7/2 }", kComplete, "{a=Int -3}"},
        {"product before sum", "{ double d = 2+3*4 }", kComplete, "{d=Double 14}"},
        {"unary minus binds tightest", "{ double d = -2*-3 }", kComplete, "{d=Double 6}"},
        {"division is left-associative", "{ double d = 8/2/2 }", kComplete, "{d=Double 2}"},
        {"subtraction is left-associative", "{ double d = 1-2-3 }", kComplete, "{d=Double -4}"},
        {"parentheses", "{ double d = (1+2)*3 }", kComplete, "{d=Double 9}"},
        {"negative exponent", "{ double d = 1e-5 }", kComplete, "{d=Double 1.0000000000000001e-05}"},
        {"positive exponent with sign", "{ double d = 2.5e+2 }", kComplete, "{d=Double 250}"},
        {"upper-case exponent", "{ double d = 1E5 }", kComplete, "{d=Double 100000}"},
        {"exponent minus then a subtraction", "{ double d = 1e-5-1e-5 }", kComplete, "{d=Double 0}"},
        {"hex-looking number reads its decimal prefix", "{ double d = 0x10 }", kComplete, "{d=Double 0}"},
        {"second dot ends the number", "{ double d = 1.2.3 }", kComplete, "{d=Double 1.2}"},
        {"unsigned wraps through 64 bits", "{ unsigned u = -1 }", kComplete, "{u=Uint 4294967295}"},
        {"unsigned keeps the low 32 bits", "{ unsigned int u = 5e9 }", kComplete, "{u=Uint 705032704}"},
        {"unsigned char keeps the low byte", "{ unsigned char c = 300 }", kComplete, "{c=Uchar 44}"},
        {"unsigned short keeps the low 16 bits", "{ unsigned short s = -1 }", kComplete, "{s=Ushort 65535}"},
        {"short keeps the low 16 bits", "{ short s = 70000 }", kComplete, "{s=Short 4464}"},
        {"char wraps and reads back signed", "{ char c = 200 int i = c }", kComplete,
         "{c=Char -56 i=Int -56}"},
        {"half", "{ half h = 0.5 float f = h }", kComplete, "{f=Float 0.5 h=Half 0.5}"},
        {"half beyond its range is infinite", "{ half h = 70000 }", kComplete, "{h=Half inf}"},
        {"float rounds", "{ float f = 1/3 }", kComplete, "{f=Float 0.3333333432674408}"},
        {"float beyond its range is infinite", "{ float f = -1e39 }", kComplete, "{f=Float -inf}"},
        {"number beyond the double range", "{ double d = 1e999 }", kComplete, "{d=Double inf}"},
        {"number below the double range", "{ double d = 1e-999 }", kComplete, "{d=Double 0}"},
        {"division by zero follows IEEE for doubles", "{ double d = 1/0 }", kComplete, "{d=Double inf}"},
        {"PI", "{ double r = PI/2 }", kComplete, "{r=Double 1.5707963267948966}"},
        {"PI wins over a member of that name", "{ double PI = 3 double r = PI }", kComplete,
         "{PI=Double 3 r=Double 3.1415926535897931}"},
        {"earlier member in an expression", "{ int a = 1 int b = a*2 }", kComplete, "{a=Int 1 b=Int 2}"},
        {"semicolons are ignored", "{ int a = 1; int b = 2; }", kComplete, "{a=Int 1 b=Int 2}"},
        {"comment runs to the end of its line", "{ int a = 1 // note; int b = 2\n int c = 3 }", kComplete,
         "{a=Int 1 c=Int 3}"},
        {"carriage returns are blanks", "{\r\n int a = 1\r\n}\r\n", kComplete, "{a=Int 1}"},
    });
}

// A name given as the value of a string isn't looked up: with int abc = 1 declared, string name =
// abc still stores the text 'abc'. A bare name or string is stored under the key "string", so a
// block can hold only one of them.
TEST(ConfigGrammar, StringsAndBareNames) {
    // The expected texts pass through C++ escaping first. In the escape row the parser sees a
    // backslash before the inner quote; that quote doesn't end the string, and the backslash stays
    // in the value.
    expect_reads({
        {"quoted string", "{ string name = \"x y\" }", kComplete, "{name=String 'x y'}"},
        {"identifier value is its own text", "{ int abc = 1 string name = abc }", kComplete,
         "{abc=Int 1 name=String 'abc'}"},
        {"escapes are kept as written", "{ string s = \"a\\\"b\" }", kComplete, "{s=String 'a\\\"b'}"},
        {"path keeps its backslash", "{ string p = \"C:\\data\" }", kComplete, "{p=String 'C:\\data'}"},
        {"string spans lines", "{ string s = \"a\nb\" }", kComplete, "{s=String 'a\nb'}"},
        {"string member from a string", "{ string = \"lib\" }", kComplete, "{string=String 'lib'}"},
        {"string member from an identifier", "{ string = lib }", kComplete, "{string=String 'lib'}"},
        {"bare identifier", "{ steps }", kComplete, "{string=String 'steps'}"},
        {"bare string", "{ \"pix works\" }", kComplete, "{string=String 'pix works'}"},
        {"keywords are case-sensitive", "{ int Int = 1 double INT = 2 }", kComplete,
         "{INT=Double 2 Int=Int 1}"},
    });
}

// Names are looked up from the innermost open scope outwards. An inner a = 5 hides the outer a = 1
// only until its struct closes, so a later int c = a reads 1 again. Elements of a struct array
// stay visible to the elements after them while the array is open, which is why b = a in the
// second element finds the a of the first.
TEST(ConfigGrammar, StructsAndStructArrays) {
    // The size of a struct array is only compared with the number of elements: with s[3] and two
    // elements the block is still complete and holds two, plus a warning on the output stream.
    expect_reads({
        {"nested struct", "{ struct s { int a = 1 struct t { float f = 2 } } }", kComplete,
         "{s={a=Int 1 t={f=Float 2}}}"},
        {"inner struct finds an outer member", "{ int a = 1 struct s { int b = a } }", kComplete,
         "{a=Int 1 s={b=Int 1}}"},
        {"inner member shadows an outer one", "{ int a = 1 struct s { int a = 5 int b = a } int c = a }",
         kComplete, "{a=Int 1 c=Int 1 s={a=Int 5 b=Int 5}}"},
        {"struct array with = and commas", "{ struct s[] = { {int a=1}, {int a=2} } }", kComplete,
         "{s=[{a=Int 1},{a=Int 2}]}"},
        {"struct array without = and commas", "{ struct s[] { {int a=1} {int a=2} } }", kComplete,
         "{s=[{a=Int 1},{a=Int 2}]}"},
        {"struct array of the given size", "{ struct s[2] { {int a=1} {int a=2} } }", kComplete,
         "{s=[{a=Int 1},{a=Int 2}]}"},
        {"struct array shorter than its size warns", "{ struct s[3] { {int a=1} {int a=2} } }", kComplete,
         "{s=[{a=Int 1},{a=Int 2}]}", " warn !! x!=size\n"},
        {"element finds a member of a finished element", "{ struct list[] { { int a = 1 } { int b = a } } }",
         kComplete, "{list=[{a=Int 1},{b=Int 1}]}"},
        {"list of names", "{ struct use[] { {ccanny} {\"cply\"} } int n = 2 }", kComplete,
         "{n=Int 2 use=[{string=String 'ccanny'},{string=String 'cply'}]}"},
        {"nested struct arrays",
         "{ struct a[] { { struct b[] { {x} {y} } int k = 1 } { struct b[1] { {z} } } } }", kComplete,
         "{a=[{b=[{string=String 'x'},{string=String 'y'}] k=Int 1},{b=[{string=String 'z'}]}]}"},
        {"struct inside an element", "{ struct a[] { { struct s { int v = 3 } } } }", kComplete,
         "{a=[{s={v=Int 3}}]}"},
    });
}

// Dimensions are written slowest first and X last, and those left out in front count as 1, so
// m[3,3] renders as [1,3,3]. An empty X is worked out from the values: six values for a[2,] give 6
// / 2 = 3, and twelve for a[2,3,] give 12 / (2 * 3) = 2.
TEST(ConfigGrammar, TypedArraysTakeTheirDimensionsFromTheListOrTheValues) {
    // With a given X, too few values are allowed and the rest is zero: a[5] = {1,2} becomes
    // 1,2,0,0,0. Elements are converted like scalars, so 256 in an unsigned char array is 0.
    expect_reads({
        {"open X counts the values", "{ int a[] = {1,2,3} }", kComplete, "{a=Int[1,1,3](1,2,3)}"},
        {"matrix in row order", "{ float m[3,3] = {1,0,0, 0,1,0, 0,0,1} }", kComplete,
         "{m=Float[1,3,3](1,0,0,0,1,0,0,0,1)}"},
        {"missing values are zero", "{ int a[5] = {1,2} }", kComplete, "{a=Int[1,1,5](1,2,0,0,0)}"},
        {"open X from rows", "{ int a[2,] = {1,2,3,4,5,6} }", kComplete, "{a=Int[1,2,3](1,2,3,4,5,6)}"},
        {"open X from planes", "{ int a[2,3,] = {1,2,3,4,5,6,7,8,9,10,11,12} }", kComplete,
         "{a=Int[2,3,2](1,2,3,4,5,6,7,8,9,10,11,12)}"},
        {"three dimensions", "{ short a[2,1,2] = {1,2,3,4} }", kComplete, "{a=Short[2,1,2](1,2,3,4)}"},
        {"unsigned char elements wrap", "{ unsigned char c[] = {255, 256, -1} }", kComplete,
         "{c=Uchar[1,1,3](255,0,255)}"},
        {"unsigned elements wrap", "{ unsigned u[] = {-1} }", kComplete, "{u=Uint[1,1,1](4294967295)}"},
        {"unsigned int elements", "{ unsigned int u[2] = {7} }", kComplete, "{u=Uint[1,1,2](7,0)}"},
        {"unsigned short elements", "{ unsigned short u[] = {65536, 2} }", kComplete,
         "{u=Ushort[1,1,2](0,2)}"},
        {"char elements", "{ char c[] = {200, 65} }", kComplete, "{c=Char[1,1,2](-56,65)}"},
        {"half elements", "{ half h[] = {0.5, -2} }", kComplete, "{h=Half[1,1,2](0.5,-2)}"},
        {"double elements keep their value", "{ double v[] = {0.1, PI} }", kComplete,
         "{v=Double[1,1,2](0.10000000000000001,3.1415926535897931)}"},
        {"member in the dimension list", "{ int n = 4 double v[n] = {1,2,3,4} }", kComplete,
         "{n=Int 4 v=Double[1,1,4](1,2,3,4)}"},
        {"expressions as values", "{ int k = 3 int a[] = {k, k*2, -k} }", kComplete,
         "{a=Int[1,1,3](3,6,-3) k=Int 3}"},
        {"fractional dimension truncates", "{ int a[2.9] = {1,2} }", kComplete, "{a=Int[1,1,2](1,2)}"},
        {"arrays in structs and elements", "{ struct s { int a[] = {1} } struct l[] { { int b[] = {2} } } }",
         kComplete, "{l=[{b=Int[1,1,1](2)}] s={a=Int[1,1,1](1)}}"},
    });
}

// Members stored before the failing one stay in the block, and a duplicate leaves the first value
// in place, whatever the type of the second. The names of a closed struct can't be reached from
// outside, unlike those of finished elements in an array that is still open.
TEST(ConfigGrammar, FailuresKeepWhatWasDeclaredBefore) {
    // In "int a = 1 int b = 2" followed by the end of the file, b is missing from the result:
    // after the 2 an operator could still follow, so the value isn't stored until the next token
    // is read. In the struct row the closing brace is that token, and b is kept.
    expect_reads({
        {"unknown name", "{ int b = a }", kFailed, "{}", "", failure("var not found ")},
        {"name inside a closed struct", "{ struct s { int a = 1 } int b = a }", kFailed, "{s={a=Int 1}}", "",
         failure("var not found ")},
        {"unsigned member in an expression", "{ unsigned u = 1 int b = u }", kFailed, "{u=Uint 1}", "",
         failure("Invalid type")},
        {"string member in an expression", "{ string s = x int b = s }", kFailed, "{s=String 'x'}", "",
         failure("Invalid type")},
        {"member declared twice", "{ int a = 1 int a = 2 }", kFailed, "{a=Int 1}", "",
         failure("[a] already found")},
        {"member declared twice with another type", "{ int a = 1 float a = 2 }", kFailed, "{a=Int 1}", "",
         failure("[a] already found")},
        {"two bare strings", "{ \"x\" \"y\" }", kFailed, "{string=String 'x'}", "",
         failure("[string] already found")},
        {"struct named like a member", "{ int s = 1 struct s { int a = 1 } }", kFailed, "{s=Int 1}", "",
         failure("[s] already found")},
        {"end of file inside a block", "{ int a = 1 int b = 2", kFailed, "{a=Int 1}", "",
         failure("End of file")},
        {"end of file inside a string", "{ int a = 1 string s = \"abc", kFailed, "{a=Int 1}", "",
         failure("End of file")},
        {"end of file inside a struct", "{ struct s { int a = 1 } struct t { int b = 2 }", kFailed,
         "{s={a=Int 1} t={b=Int 2}}", "", failure("End of file")},
        {"item longer than the lexer's buffer", "{ string s = \"" + std::string(16383, 'x') + "\" }", kFailed,
         "{}", "", failure("parser overflow!!!")},
    });
}

// The block keeps what was stored up to the error. A struct is entered when it opens, so an empty
// one leaves "s={}", and a bare name is stored before the "=" after it is rejected.
TEST(ConfigGrammar, SyntaxErrorsCutTheBlockShort) {
    // The three __Size$$Declaration members hold the dimensions of an array while its values are
    // read, with -1 for an open X. A completed array leaves none of them in the block, so they
    // show up only when a declaration breaks off after its dimension list.
    expect_reads({
        {"empty block", "{ }", kSyntaxError, "{}", kSyntaxMessage},
        {"empty struct", "{ struct s { } }", kSyntaxError, "{s={}}", kSyntaxMessage},
        {"typed array without values", "{ int a[] }", kSyntaxError,
         "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 1 __Size$$DeclarationZ=Int 1}", kSyntaxMessage},
        {"assignment to a bare name", "{ a = 1 }", kSyntaxError, "{string=String 'a'}", kSyntaxMessage},
        {"number starting with a dot", "{ double d = .5 }", kSyntaxError, "{}", kSyntaxMessage},
        {"punctuation the grammar does not know", "{ int a = 1 : }", kSyntaxError, "{a=Int 1}", kSyntaxMessage},
        {"block must start with a brace", "int a = 1", kSyntaxError, "{}", kSyntaxMessage},
        {"keyword as a member name", "{ int string = 1 }", kSyntaxError, "{}", kSyntaxMessage},
        {"four dimensions", "{ int a[1,1,1,1] = {1} }", kSyntaxError, "{}", kSyntaxMessage},
        {"unbalanced parenthesis", "{ int a = (1 }", kSyntaxError, "{}", kSyntaxMessage},
    });
}

// Wrapping has limits. Values for int, short and char must fit a signed 32-bit integer: 70000
// wraps in a short, but 3e9 is refused. Unsigned values must fit a signed 64-bit integer, so 5e9
// wraps while 1e19, above about 9.22e18, is refused.
TEST(ConfigGrammar, ValuesThatBreakTheRulesAreRefused) {
    // The fraction is cut off before the range counts, so -2147483648.9 is accepted as the lowest
    // int. A bad dimension fails before the size members are stored and leaves "{}"; a wrong
    // number of values, or an array that is too large, fails after that and leaves them. The
    // product 70000 * 70000 = 4900000000 doesn't fit 32 bits, so the limit check has to multiply
    // in a wider type.
    expect_reads({
        {"int beyond 32 bits", "{ int a = 1e10 }", kFailed, "{}", "",
         failure("[a] 1e+10 is out of range for int")},
        {"int below 32 bits", "{ int a = -2147483649 }", kFailed, "{}", "",
         failure("[a] -2.14748e+09 is out of range for int")},
        {"int at its limits", "{ int a = 2147483647 int b = -2147483648 int c = -2147483648.9 }", kComplete,
         "{a=Int 2147483647 b=Int -2147483648 c=Int -2147483648}"},
        {"short beyond 32 bits", "{ short s = 3e9 }", kFailed, "{}", "",
         failure("[s] 3e+09 is out of range for short")},
        {"unsigned beyond 64 bits", "{ unsigned u = 1e19 }", kFailed, "{}", "",
         failure("[u] 1e+19 is out of range for unsigned int")},
        {"infinity to int", "{ int a = 1/0 }", kFailed, "{}", "", failure("[a] inf is out of range for int")},
        {"infinity to char", "{ char c = -1/0 }", kFailed, "{}", "",
         failure("[c] -inf is out of range for char")},
        {"array element out of range", "{ int a[] = {1, 1e12} }", kFailed,
         "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 1 __Size$$DeclarationZ=Int 1}", "",
         failure("[a] 1e+12 is out of range for int")},
        {"zero dimension", "{ int a[0] = {1} }", kFailed, "{}", "",
         failure("[a] dimension 0 must be at least 1")},
        {"negative dimension", "{ int a[-2] = {1} }", kFailed, "{}", "",
         failure("[a] dimension -2 must be at least 1")},
        {"negative row count", "{ int a[-1,] = {1} }", kFailed, "{}", "",
         failure("[a] dimension -1 must be at least 1")},
        {"zero struct array size", "{ struct s[0] { {x} } }", kFailed, "{}", "",
         failure("[s] dimension 0 must be at least 1")},
        {"dimension beyond 32 bits", "{ int a[1e10] = {1} }", kFailed, "{}", "",
         failure("[a] 1e+10 is out of range for int")},
        {"more values than elements", "{ int a[2] = {1,2,3} }", kFailed,
         "{__Size$$DeclarationX=Int 2 __Size$$DeclarationY=Int 1 __Size$$DeclarationZ=Int 1}", "",
         failure("[a] 3 values for an array of 2 elements")},
        {"values that do not fill the rows", "{ int a[2,] = {1,2,3} }", kFailed,
         "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 2 __Size$$DeclarationZ=Int 1}", "",
         failure("[a] 3 values do not fill whole rows of 2 elements")},
        {"fewer values than one row", "{ int a[3,] = {1} }", kFailed,
         "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 3 __Size$$DeclarationZ=Int 1}", "",
         failure("[a] 1 value do not fill whole rows of 3 elements")},
        {"array larger than the limit", "{ double a[5000,5000] = {1} }", kFailed,
         "{__Size$$DeclarationX=Int 5000 __Size$$DeclarationY=Int 5000 __Size$$DeclarationZ=Int 1}", "",
         failure("[a] an array of 25000000 elements is larger than the limit of 16777216")},
        {"rows larger than the limit", "{ char a[70000,70000,] = {1} }", kFailed,
         "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 70000 __Size$$DeclarationZ=Int 70000}", "",
         failure("[a] an array of 4900000000 elements is larger than the limit of 16777216")},
        {"array declared twice", "{ int a[] = {1} int a[] = {2} }", kFailed,
         "{__Size$$DeclarationX=Int -1 __Size$$DeclarationY=Int 1 __Size$$DeclarationZ=Int 1 a=Int[1,1,1](1)}",
         "", failure("[a] already found")},
    });
}

// One array of many one-name elements, which takes up scopes without nesting deeper than a single
// element.
std::string struct_array_of(int elements) {
    std::string text = "{ struct list[] {";
    for (int i = 0; i < elements; ++i) text += " {x}";
    return text + " } }";
}

// Finished elements keep their slots until their array closes, which is also what lets later
// elements read their members. The array and its 1998 elements make 1 + 1998 = 1999 scopes above
// the block; one more element overflows.
TEST(ConfigGrammar, ScopeStackHoldsTheBlockAndAtMost1999OpenScopes) {
    // Slot 0 is the block and slot 1 the array, so 1998 elements fit.
    const BlockRead fits = read_first_block(struct_array_of(1998));
    EXPECT_EQ(fits.outcome, Outcome::Complete);
    // Checks the length instead of spelling out the block: 9 characters for the empty list, 19 for
    // each of the 1998 elements, and 1997 commas between them, 39968 in all.
    EXPECT_EQ(fits.block.size(), std::string("{list=[]}").size() + 1998 * std::string("{string=String 'x'}").size() + 1997);

    const BlockRead overflows = read_first_block(struct_array_of(1999));
    EXPECT_EQ(overflows.outcome, Outcome::Failed);
    EXPECT_EQ(overflows.err, failure("scope stack full: a block holds at most 1999 open structs, struct arrays "
                                     "and struct-array elements"));

    std::string nested = "{";
    // Real nesting meets the same limit: s0 to s1998 fill slots 1 to 1999 and s1999 finds none
    // left. The missing closing braces don't matter, because the failure comes first.
    for (int i = 0; i < 2000; ++i) nested += " struct s" + std::to_string(i) + " {";
    const BlockRead deep = read_first_block(nested + " x }");
    EXPECT_EQ(deep.outcome, Outcome::Failed);
    EXPECT_NE(deep.err.find("scope stack full"), std::string::npos);
}

TEST(ConfigGrammar, FailureInsideADeepExpressionLeavesNothingBehind) {
    // Deep enough to grow the grammar's stacks before the failure is thrown.
    const std::string deep = "{ int a = 1 int b = " + std::string(3000, '(') + "q" + std::string(3000, ')') + " }";
    // The unknown name q sits inside 3000 parentheses, so b is never stored while a, declared
    // before it, remains.
    const BlockRead read = read_first_block(deep);
    EXPECT_EQ(read.outcome, Outcome::Failed);
    EXPECT_EQ(read.err, failure("var not found "));
    EXPECT_EQ(read.block, "{a=Int 1}");
}

TEST(ConfigGrammar, GrammarStackLimitEndsTheBlockAsMemoryExhausted) {
    // 12000 open parentheses go beyond what the grammar's stacks may grow to, whereas the 3000 of
    // the previous test still fit.
    const std::string deep = "{ int a = " + std::string(12000, '(') + "1" + std::string(12000, ')') + " }";
    const BlockRead read = read_first_block(deep);
    // Running out of stack is reported like a syntax error, on the output stream and without a
    // line end; only the message differs. The value was never reduced, so a isn't in the block.
    EXPECT_EQ(read.outcome, Outcome::SyntaxError);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.out, " parser mess = memory exhausted");
    EXPECT_EQ(read.block, "{}");
}

}  // namespace
