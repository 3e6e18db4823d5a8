/*
 * Splits the bytes of a configuration stream into strings, identifiers, numbers and single
 * punctuation marks, dropping blanks, "//" comments and unclassified bytes between them. It is a
 * state machine that reads one byte at a time, and its state and partly filled buffer are members,
 * so they outlast a call. skipToItem() may therefore stop in the middle of a "/" and getNextItem()
 * goes on from there. handOut() ends an item and returns the machine to its start state.
 */
#include "cLex.h"

#include <array>

#include "invariant.h"

namespace {

enum class CharClass : unsigned char { Other, Digit, Letter, Blank, Punctuation };

// Class of each byte outside strings. Bytes from 128 up are Other: skipped
// between items, and they end an identifier or a number.
constexpr std::array<CharClass, 256> make_class_table() {
    // Value-initialised entries are Other, the first enumerator, so only the remaining classes are
    // filled in. '\n' is in no list and stays Other, skipped between items like a blank.
    std::array<CharClass, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = CharClass::Digit;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = CharClass::Letter;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = CharClass::Letter;
    table['_'] = CharClass::Letter;
    for (char c : {' ', '\t', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = CharClass::Blank;
    for (char c : {'"', '(', ')', '*', '+', ',', '-', '.', '/', ':', '=', '[', '\\', ']', '{', '}'})
        table[static_cast<unsigned char>(c)] = CharClass::Punctuation;
    return table;
}

constexpr std::array<CharClass, 256> kClassTable = make_class_table();

// Where char is signed, a byte from 128 up would be a negative index without the cast.
CharClass class_of(char c) { return kClassTable[static_cast<unsigned char>(c)]; }

bool is_identifier_byte(char c) {
    CharClass k = class_of(c);
    return k == CharClass::Digit || k == CharClass::Letter;
}

// Bytes that continue a number item: digits, ".", "x" and the exponent mark.
bool is_number_byte(char c) {
    return class_of(c) == CharClass::Digit || c == '.' || c == 'x' || c == 'e' || c == 'E';
}

bool is_exponent_mark(char c) { return c == 'e' || c == 'E'; }

enum State { kStart = 0, kString = 1, kIdentifier = 2, kNumber = 3, kEscape = 4, kSlash = 5, kComment = 6 };

std::istream& present(const std::unique_ptr<std::istream>& input) {
    if (!input) throw "cLex: no input stream";
    return *input;
}

}  // namespace

// `source` must be built from the member, since the parameter of the same name has been moved
// from; this needs `input` to be declared before `source`.
cLex::cLex(std::unique_ptr<std::istream> input) : input(std::move(input)), source(present(this->input)) {}

void cLex::add(char c) {
    if (length >= kMaxItemLength) throw kOverflow;
    buffer[length++] = c;
}

// A lone "/" already counts as an item begun, because its state is kSlash.
bool cLex::betweenItems() const { return state == kStart || state == kComment; }

LexItem cLex::handOut(int kind) {
    // `length` can equal kMaxItemLength here, so the buffer needs one byte more than that for the
    // terminator.
    buffer[length] = 0;
    LexItem item{std::string(buffer, length), kind};
    length = 0;
    state = kStart;
    return item;
}

bool cLex::skipToItem() {
    char c;
    for (;;) {
        // An item begun by an earlier call is left untouched, without reading a byte.
        if (state != kStart && state != kComment) return true;
        if (!source.next(c)) return false;
        if (state == kComment) {
            if (c == '\n') state = kStart;
            continue;
        }
        const CharClass k = class_of(c);
        if (k == CharClass::Blank || k == CharClass::Other) continue;
        if (c != '/') {
            source.pushBack();
            return true;
        }
        // A "/" starts a comment or is an item of its own; getNextItem
        // goes on from the byte after it.
        state = kSlash;
        // Input that ends right after "/" still returns true, so getNextItem() meets the end with
        // an item begun.
        if (!source.next(c)) return true;
        if (c == '/') {
            state = kComment;
            continue;
        }
        source.pushBack();
        return true;
    }
}

LexItem cLex::getNextItem() {
    for (;;) {
        const char c = source.step();
        switch (state) {
            case kStart:
                switch (class_of(c)) {
                    case CharClass::Blank:
                    case CharClass::Other:
                        break;
                    case CharClass::Digit:
                        add(c);
                        state = kNumber;
                        break;
                    case CharClass::Letter:
                        add(c);
                        state = kIdentifier;
                        break;
                    case CharClass::Punctuation:
                        if (c == '"') {
                            state = kString;
                        } else if (c == '/') {
                            state = kSlash;
                        } else {
                            add(c);
                            // The mark's own byte value serves as its kind.
                            return handOut(static_cast<unsigned char>(c));
                        }
                        break;
                }
                break;
            case kString:
                if (c == '"') return handOut(LexItem::kString);
                add(c);
                // The backslash stays in the text and the next byte is added untested, so "a\"b"
                // yields the four bytes a\"b.
                if (c == '\\') state = kEscape;
                break;
            case kEscape:
                add(c);
                state = kString;
                break;
            case kIdentifier:
                if (is_identifier_byte(c)) {
                    add(c);
                } else {
                    // The byte that ends the item may begin the next: in "ab{" the brace is read
                    // again as punctuation.
                    source.pushBack();
                    return handOut(LexItem::kIdentifier);
                }
                break;
            case kNumber:
                // A sign right after the exponent mark belongs to the number.
                if (is_number_byte(c) ||
                    ((c == '-' || c == '+') && is_exponent_mark(buffer[length - 1]))) {
                    // 1e-5 stays one item, while 1-5 gives 1, "-" and 5. The look at the previous
                    // byte is in range because kNumber is entered with a digit already added.
                    add(c);
                } else {
                    source.pushBack();
                    return handOut(LexItem::kNumber);
                }
                break;
            case kSlash:
                if (c == '/') {
                    state = kComment;
                } else {
                    source.pushBack();
                    add('/');
                    return handOut(LexItem::kSlash);
                }
                break;
            case kComment:
                if (c == '\n') state = kStart;
                break;
            default:
                INVARIANT(state >= kStart && state <= kComment);
        }
    }
}
