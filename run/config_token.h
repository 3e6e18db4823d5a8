#pragma once

// The token step of the configuration grammar, on the current TextParser:
// returns 0 once the block's closing brace has been reduced, else the token of
// the next item (a keyword's code, NUMBER with its value, STRING or IDENT with
// its text, or the punctuation character) and sets yylval. Lexer failures
// ("End of file", "parser overflow!!!") are thrown through.
int yylex();

// Reports a syntax error of the grammar (" parser mess = " and the message,
// on standard output, no line end).
void yyerror(const char* message);
