/* Grammar of the configuration language: one call of yyparse reads one
   top-level block "{ ... }" of the current TextParser into its block struct.
   Expressions are evaluated in double precision as they are reduced and
   converted when a member is stored. Texts of IDENT and STRING belong to the
   parse state, so nothing is freed here. Failures of the actions are thrown
   as texts and leave yyparse at once. */

%code requires {
#include <string>
}

%code {
#include <Imath/half.h>

#include "DeclareArray.h"
#include "TextParser.h"
#include "config_actions.h"
#include "config_token.h"

/* Grown stacks live on the machine stack, so a failure thrown by an action
   leaks nothing. */
#define YYSTACK_USE_ALLOCA 1
}

%define parse.error simple

%union {
    double number;
    const std::string* text;
}

%token <number> NUMBER 258
%token <text> STRING 259
%token <text> IDENT 260
%token KW_INT 261 KW_SHORT 262 KW_FLOAT 263 KW_HALF 264 KW_STRUCT 266 KW_CHAR 267
%token KW_DOUBLE 268 KW_STRING 271 KW_UNSIGNED 272

%type <number> expr

%left '+' '-'
%left '*' '/'
%precedence UMINUS

%start block

%%

block
    : '{' stmts '}'                     { This->state().blockComplete = 1; }
    ;

stmts
    : stmt
    | stmts stmt
    ;

stmt
    : array_decl
    | struct_decl
    | struct_array_decl
    | KW_INT IDENT '=' expr                 { declare_scalar<int>(*$2, $4); }
    | KW_SHORT IDENT '=' expr               { declare_scalar<short>(*$2, $4); }
    | KW_CHAR IDENT '=' expr                { declare_scalar<char>(*$2, $4); }
    | KW_UNSIGNED KW_INT IDENT '=' expr     { declare_scalar<unsigned int>(*$3, $5); }
    | KW_UNSIGNED IDENT '=' expr            { declare_scalar<unsigned int>(*$2, $4); }
    | KW_UNSIGNED KW_SHORT IDENT '=' expr   { declare_scalar<unsigned short>(*$3, $5); }
    | KW_UNSIGNED KW_CHAR IDENT '=' expr    { declare_scalar<unsigned char>(*$3, $5); }
    | KW_HALF IDENT '=' expr                { declare_scalar<half>(*$2, $4); }
    | KW_FLOAT IDENT '=' expr               { declare_scalar<float>(*$2, $4); }
    | KW_DOUBLE IDENT '=' expr              { declare_scalar<double>(*$2, $4); }
    | KW_STRING IDENT '=' STRING            { declare_string(*$2, *$4); }
    | KW_STRING IDENT '=' IDENT             { declare_string(*$2, *$4); }
    | KW_STRING '=' STRING                  { declare_string("string", *$3); }
    | KW_STRING '=' IDENT                   { declare_string("string", *$3); }
    | STRING                                { declare_string("string", *$1); }
    | IDENT                                 { declare_string("string", *$1); }
    ;

array_decl
    : KW_INT IDENT dims '=' init_list                 { DeclareArray<int>(*$2); }
    | KW_SHORT IDENT dims '=' init_list               { DeclareArray<short>(*$2); }
    | KW_CHAR IDENT dims '=' init_list                { DeclareArray<char>(*$2); }
    | KW_UNSIGNED IDENT dims '=' init_list            { DeclareArray<unsigned int>(*$2); }
    | KW_UNSIGNED KW_INT IDENT dims '=' init_list     { DeclareArray<unsigned int>(*$3); }
    | KW_UNSIGNED KW_SHORT IDENT dims '=' init_list   { DeclareArray<unsigned short>(*$3); }
    | KW_UNSIGNED KW_CHAR IDENT dims '=' init_list    { DeclareArray<unsigned char>(*$3); }
    | KW_HALF IDENT dims '=' init_list                { DeclareArray<half>(*$2); }
    | KW_FLOAT IDENT dims '=' init_list               { DeclareArray<float>(*$2); }
    | KW_DOUBLE IDENT dims '=' init_list              { DeclareArray<double>(*$2); }
    ;

struct_decl
    : KW_STRUCT IDENT '{'               { open_struct(*$2); }
      stmts '}'                         { close_struct(); }
    ;

struct_array_decl
    : KW_STRUCT IDENT dims              { open_struct_array(*$2); }
      elements                          { collect_elements(); }
    ;

elements
    : '=' '{' element_list '}'
    | '{' element_list '}'
    ;

element_list
    : element
    | element_list ',' element
    | element_list element
    ;

element
    : '{'                               { open_element(); }
      stmts '}'
    ;

/* Every dims follows the IDENT that names the array: $<text>0 is that name. */
dims
    : '[' ']'                           { declare_dims(*$<text>0, {}, true); }
    | '[' expr ']'                      { declare_dims(*$<text>0, {$2}, false); }
    | '[' expr ',' ']'                  { declare_dims(*$<text>0, {$2}, true); }
    | '[' expr ',' expr ']'             { declare_dims(*$<text>0, {$2, $4}, false); }
    | '[' expr ',' expr ',' ']'         { declare_dims(*$<text>0, {$2, $4}, true); }
    | '[' expr ',' expr ',' expr ']'    { declare_dims(*$<text>0, {$2, $4, $6}, false); }
    ;

init_list
    : '{' values '}'
    ;

values
    : expr                              { append_value($1); }
    | values ',' expr                   { append_value($3); }
    ;

expr
    : NUMBER                            { $$ = $1; }
    | '-' expr %prec UMINUS             { $$ = -$2; }
    | expr '+' expr                     { $$ = $1 + $3; }
    | expr '-' expr                     { $$ = $1 - $3; }
    | expr '*' expr                     { $$ = $1 * $3; }
    | expr '/' expr                     { $$ = $1 / $3; }
    | '(' expr ')'                      { $$ = $2; }
    | IDENT                             { $$ = value_of_name(*$1); }
    ;

%%
