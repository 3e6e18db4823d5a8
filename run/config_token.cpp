/*
 * Feeds the parser one lexer item per call, translated into a token code and, where needed, a
 * value in yylval.
 */
#include "config_token.h"

#include <cstdio>

#include "TextParser.h"
#include "config_grammar.hpp"
#include "invariant.h"
#include "leading_decimal.h"

int yylex() {
    INVARIANT(This != nullptr);
    ParseState& state = This->state();
    // Asked before the lexer, so the bytes after the closing brace stay unread.
    if (state.blockComplete) return 0;
    LexItem item = This->lexContext().lexer().getNextItem();
    ++state.tokensRead;
    switch (item.kind) {
        case LexItem::kIdentifier:
            // Keywords must be looked up before the text is moved away below.
            if (const int keyword = This->lexContext().keywordToken(item.text)) return keyword;
            yylval.text = state.keepText(std::move(item.text));
            return IDENT;
        case LexItem::kString:
            yylval.text = state.keepText(std::move(item.text));
            return STRING;
        case LexItem::kNumber:
            yylval.number = leading_decimal_value(item.text);
            return NUMBER;
        default:
            return item.kind;
    }
}

void yyerror(const char* message) { std::printf(" parser mess = %s", message); }
