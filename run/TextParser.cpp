#include "TextParser.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "config_grammar.hpp"

TextParser* This = nullptr;

namespace {

std::mutex& parse_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<std::istream> open_binary(const std::string& fileName) {
    return std::make_unique<std::ifstream>(fileName, std::ios::in | std::ios::binary);
}

void print_failure(const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, " parser mess g=%s\n", message);
}

std::unique_ptr<std::istream> or_empty(std::unique_ptr<std::istream> input) {
    return input ? std::move(input) : std::make_unique<std::istringstream>();
}

}  // namespace

void initParse() {
    if (!This) throw "initParse: no configuration parser";
    This->state().reset();
}

TextParser::TextParser(const std::string& fileName) : TextParser(open_binary(fileName)) {}

TextParser::TextParser(std::unique_ptr<std::istream> input)
    : context(std::make_unique<LexContext>(or_empty(std::move(input)))) {
    std::lock_guard<std::mutex> lock(parse_mutex());
    This = this;
}

TextParser::~TextParser() {
    std::lock_guard<std::mutex> lock(parse_mutex());
    if (This == this) This = nullptr;
}

bool TextParser::parse(psv& block) {
    std::lock_guard<std::mutex> lock(parse_mutex());
    This = this;
    initParse();
    block = parseState.scopes.block();
    // The input has ended cleanly when its end is met before the first item of
    // a block, or was already met by an earlier call.
    const bool endedBefore = context->lexer().exhausted();
    // A clean end of the input between blocks is told apart without the
    // lexer's throw.
    if (!context->lexer().skipToItem()) {
        outcome = Outcome::EndOfInput;
        print_failure(cLex::kEndOfFile);
        std::fflush(stdout);
        return false;
    }
    try {
        const int result = yyparse();
        outcome = result == 0 ? Outcome::Complete : Outcome::SyntaxError;
        block = parseState.scopes.block();
    } catch (const char* message) {
        const bool nothingBegun =
            parseState.tokensRead == 0 && (endedBefore || context->lexer().betweenItems());
        outcome = nothingBegun && std::strcmp(message, cLex::kEndOfFile) == 0 ? Outcome::EndOfInput
                                                                             : Outcome::Failed;
        print_failure(message);
    } catch (...) {
        // Memory exhaustion and other failures that are not texts: no message.
        outcome = Outcome::Failed;
    }
    std::fflush(stdout);
    return outcome == Outcome::Complete;
}
