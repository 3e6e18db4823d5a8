/*
 * Builds the tree of configuration members while the grammar is being reduced. Declarations go
 * into whatever struct is on top of the parser's scope stack, so an opening action decides where
 * the following ones land, and a matching close must bring the enclosing struct back. Expression
 * values travel as double and get their element type only when declared. Array dimensions wait as
 * three int members of the enclosing struct until the declaration has read and erased them.
 */
#include "config_actions.h"

#include <cstdio>
#include <vector>

#include <Imath/half.h>

#include "TextParser.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "config_failure.h"
#include "invariant.h"
#include "size_members.h"
#include "stored_value.h"

namespace {

ScopeStack& scopes() { return This->state().scopes; }

cNameSpace& current_struct() { return scopes().current().rNs(); }

// The member just declared in the current struct, shared.
psv declared_member(const std::string& name) { return scopes().current()[name]; }

}  // namespace

template <class T>
void declare_scalar(const std::string& name, double value) {
    current_struct().declare(name.c_str(), stored_value<T>(value, name), true);
}

// The template's body is visible only here, so an element type without a line in this list fails
// at link time.
template void declare_scalar<char>(const std::string&, double);
template void declare_scalar<unsigned char>(const std::string&, double);
template void declare_scalar<short>(const std::string&, double);
template void declare_scalar<unsigned short>(const std::string&, double);
template void declare_scalar<int>(const std::string&, double);
template void declare_scalar<unsigned int>(const std::string&, double);
template void declare_scalar<half>(const std::string&, double);
template void declare_scalar<float>(const std::string&, double);
template void declare_scalar<double>(const std::string&, double);

void declare_string(const std::string& name, const std::string& text) {
    current_struct().declare(name.c_str(), text, true);
}

double value_of_name(const std::string& name) {
    // Tested before the scopes, so a member that is itself called PI cannot be read in an
    // expression.
    if (name == "PI") return 3.141592653589793;
    psv member;
    if (!scopes().findNameUp(name, member)) throw "var not found ";
    switch (member.type()) {
        case Char:
            return member.rChar();
        case Short:
            return member.rShort();
        case Int:
            return member.rInt();
        case Half:
            return static_cast<float>(member.rHalf());
        case Float:
            return member.rFloat();
        case Double:
            return member.rDouble();
        default:
            throw "Invalid type";
    }
}

// Turns the written order round, giving x, y, z. The sizes 4, 3, 2 become x=2, y=3, z=4; a single
// 3 with openX becomes x=-1, y=3, z=1.
void declare_dims(const std::string& name, std::initializer_list<double> written, bool openX) {
    std::vector<int> fastestFirst;
    if (openX) fastestFirst.push_back(-1);
    for (auto dimension = written.end(); dimension != written.begin();) {
        --dimension;
        const int size = truncated_int(*dimension, name);
        // The check is made on the converted int, while the message shows the number as it was
        // written.
        if (size < 1) fail_config(name, "dimension " + number_text(*dimension) + " must be at least 1");
        fastestFirst.push_back(size);
    }
    while (fastestFirst.size() < 3) fastestFirst.push_back(1);
    // The padding above only fills up to three, so this stops the process if four sizes, or three
    // with openX, ever get here.
    INVARIANT(fastestFirst.size() == 3);
    declare_size_members(scopes().current(), {fastestFirst[0], fastestFirst[1], fastestFirst[2]});
}

void append_value(double value) { This->state().values.push_back(value); }

void open_struct(const std::string& name) {
    // Declaring comes first: a duplicate name throws here, before the push, and leaves the scope
    // stack as it was.
    current_struct().declare(name.c_str(), cNameSpace(), true);
    scopes().push(declared_member(name));
}

void close_struct() { scopes().pop(); }

void open_struct_array(const std::string& name) {
    current_struct().declare(name.c_str(), cNameSpaceArray(), true);
    scopes().push(declared_member(name));
}

void open_element() {
    psv element;
    // An element has no name and is not declared in anything; until collect_elements takes it, it
    // is reached through the scope stack.
    element.init(Struct);
    scopes().push(element);
}

void collect_elements() {
    // Taking the elements off uncovers the array as the current scope; the pop after the insert
    // then uncovers the struct that holds the size members, so these steps cannot be swapped.
    std::vector<psv> elements = scopes().popElements();
    scopes().current().rNsa().insert(scopes().current().rNsa().end(), elements.begin(), elements.end());
    scopes().pop();
    const int declaredX = read_size_members(scopes().current()).x;
    // An open x (-1) accepts any count. A declared 5 with 3 elements only warns, and the array
    // keeps its 3.
    if (declaredX != -1 && declaredX != static_cast<int>(elements.size())) {
        std::printf(" warn !! x!=size\n");
    }
    erase_size_members(scopes().current());
}
