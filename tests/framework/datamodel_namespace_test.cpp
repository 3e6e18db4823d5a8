/*
 * Checks how named members are added, copied, merged and removed, with an eye to which copies
 * share storage with their source. The tests often change one side after a copy and read the
 * other, since equal contents alone would not reveal sharing. declare() copies structs and arrays
 * but keeps the element handles of a struct array, while dup() and reinit() give contents that are
 * separate from the source. Failures are compared by the text that is thrown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/datamodel_test_support.h"
#include "namespace.h"

namespace {

std::vector<std::string> names_of(const cNameSpace& ns) {
    std::vector<std::string> names;
    for (const auto& member : ns) names.push_back(member.first.name);
    return names;
}

// Needs a member that exists and holds an Int, as the result of lookup is dereferenced directly.
int int_member(const cNameSpace& ns, const char* name) { return ns.lookup(name)->rInt(); }

}  // namespace

TEST(NameSpace, MembersOrderByNameAsBytes) {
    cNameSpace ns;
    ns.declare("a", 1, true);
    ns.declare("b", 2, true);
    ns.declare("B", 3, true);
    ns.declare("ab", 4, true);
    ns.declare("\xe9", 5, true);
    // Compared as unsigned bytes, B (0x42) comes before a (0x61), a before the longer ab, and 0xe9
    // last; signed chars would put 0xe9 first.
    EXPECT_EQ(names_of(ns), (std::vector<std::string>{"B", "a", "ab", "b", "\xe9"}));
}

TEST(NameSpace, DeclareOfAnExistingName) {
    cNameSpace ns;
    ns.declare("x", 1, true);
    EXPECT_EQ(thrown([&] { ns.declare("x", 2, true); }), "[x] already found");
    // With false as the last argument a taken name is no error: the member keeps its type Int and
    // its value 1, and 2.5 is dropped.
    ns.declare("x", 2.5f, false);
    ASSERT_EQ(ns.size(), 1u);
    EXPECT_EQ(ns.begin()->first.type, Int);
    EXPECT_EQ(int_member(ns, "x"), 1);
}

TEST(NameSpace, DeclareCopiesTheGivenValue) {
    cNameSpace inner;
    inner.declare("p", 1, true);
    cArray array(Int, 2, 1, 1);
    cNameSpaceArray list;
    list.push_back(struct_handle());

    cNameSpace ns;
    ns.declare("s", inner, true);
    ns.declare("a", array, true);
    ns.declare("l", list, true);

    ns.lookup("s")->rNs().declare("q", 2, true);
    EXPECT_FALSE(inner.lookup("q"));
    ns.lookup("s")->rNs().lookup("p")->rInt() = 9;
    EXPECT_EQ(int_member(inner, "p"), 9);

    EXPECT_NE(ns.lookup("a")->rCa().data, array.data);
    // The list was copied handle by handle, so its element is still the caller's item, unlike the
    // struct and the array above.
    EXPECT_TRUE(ns.lookup("l")->rNsa()[0].sharesWith(list[0]));
}

TEST(NameSpace, DefineAddsZeroMembers) {
    cNameSpace ns;
    ns.define("i", Int, true);
    ns.define("e", Empty, true);
    EXPECT_EQ(int_member(ns, "i"), 0);
    EXPECT_EQ(ns.lookup("e")->get(), nullptr);
    EXPECT_EQ(thrown([&] { ns.define("i", Float, true); }), "[i] already found");
    // The code is refused before a member is added, hence the size of 2 below.
    EXPECT_EQ(thrown([&] { ns.define("z", static_cast<eType>(14), true); }), "invalid type code");
    EXPECT_EQ(ns.size(), 2u);
}

TEST(NameSpace, EraseOfAMissingName) {
    cNameSpace ns;
    ns.declare("x", 1, true);
    EXPECT_EQ(thrown([&] { ns.erase("y", true); }), "[y] not found");
    ns.erase("y", false);
    EXPECT_EQ(ns.size(), 1u);
    ns.erase("x", true);
    EXPECT_TRUE(ns.empty());
}

TEST(NameSpace, DupSharesNothingAtAnyDepth) {
    psv source = struct_handle();
    source.declare("i", 1, true);
    source.declare("s", "text", true);
    source.declare("a", cArray(Float, 2, 1, 1), true);
    cNameSpace inner;
    inner.declare("p", 1, true);
    source.declare("n", inner, true);
    cNameSpaceArray list;
    list.push_back(struct_handle());
    list[0].declare("q", 1, true);
    source.declare("l", list, true);
    source.rNs().define("e", Empty, true);

    cNameSpace copy;
    // A member the source lacks, to show that dup replaces the contents instead of adding to them.
    copy.declare("gone", 0, true);
    copy.dup(source.rNs());
    EXPECT_EQ(names_of(copy), names_of(source.rNs()));
    // Each of these writes would show through in the source values below if its level were still
    // shared.
    copy.lookup("i")->rInt() = 2;
    copy.lookup("s")->rString() = "changed";
    *reinterpret_cast<float*>(copy.lookup("a")->rCa().data) = 3.0f;
    copy.lookup("n")->rNs().lookup("p")->rInt() = 2;
    copy.lookup("l")->rNsa()[0]["q"].rInt() = 2;

    EXPECT_EQ(source["i"].rInt(), 1);
    EXPECT_EQ(source["s"].rString(), "text");
    EXPECT_EQ(*reinterpret_cast<float*>(source["a"].rCa().data), 0.0f);
    EXPECT_EQ(source["n"]["p"].rInt(), 1);
    EXPECT_EQ(source["l"][0]["q"].rInt(), 1);
    EXPECT_EQ(copy.lookup("e")->get(), nullptr);
}

TEST(NameSpace, DupFromAStructInsideItself) {
    psv outer = struct_handle();
    cNameSpace inner;
    inner.declare("p", 7, true);
    outer.declare("n", inner, true);
    // The source lives inside the destination, so dropping the old members first would destroy it
    // before it was copied.
    outer.rNs().dup(outer["n"].rNs());
    EXPECT_EQ(names_of(outer.rNs()), (std::vector<std::string>{"p"}));
    EXPECT_EQ(outer["p"].rInt(), 7);
}

TEST(NameSpace, MergeKeepsThisSideAndMergesStructsOfOneName) {
    cNameSpace mine;
    mine.declare("a", 1, true);
    cNameSpace s1;
    s1.declare("p", 1, true);
    mine.declare("s", s1, true);

    cNameSpace other;
    other.declare("a", 2, true);
    other.declare("b", 3, true);
    cNameSpace s2;
    s2.declare("p", 2, true);
    s2.declare("q", 4, true);
    other.declare("s", s2, true);

    // Struct s exists on both sides and is merged member by member: p stays 1 and q comes in as 4.
    // Outside it, a stays 1 and b is added.
    mine.merge(other);
    EXPECT_EQ(names_of(mine), (std::vector<std::string>{"a", "b", "s"}));
    EXPECT_EQ(int_member(mine, "a"), 1);
    EXPECT_EQ(int_member(mine, "b"), 3);
    const cNameSpace& s = mine.lookup("s")->rNs();
    EXPECT_EQ(int_member(s, "p"), 1);
    EXPECT_EQ(int_member(s, "q"), 4);

    // The added member is a copy, so other keeps b at 3.
    mine.lookup("b")->rInt() = 30;
    EXPECT_EQ(int_member(other, "b"), 3);
    EXPECT_EQ(names_of(other.lookup("s")->rNs()), (std::vector<std::string>{"p", "q"}));
}

TEST(NameSpace, MergeConflictsOfOtherKinds) {
    cNameSpace mine;
    mine.declare("a", 1, true);
    cNameSpaceArray list;
    list.push_back(struct_handle());
    mine.declare("l", list, true);

    cNameSpace other;
    other.declare("a", "text", true);
    cNameSpaceArray longer;
    longer.push_back(struct_handle());
    longer.push_back(struct_handle());
    other.declare("l", longer, true);

    mine.merge(other);
    // These conflicts are settled for this side as a whole: the String does not replace the Int,
    // and the longer list adds nothing to the one-element list.
    EXPECT_EQ(mine.lookup("a")->type(), Int);
    EXPECT_EQ(mine.lookup("l")->rNsa().size(), 1u);

    cNameSpace before;
    before.dup(mine);
    // Here the map being read is also the one that may change, and names and values have to stay
    // as they were.
    mine.merge(mine);
    EXPECT_EQ(names_of(mine), names_of(before));
    EXPECT_EQ(int_member(mine, "a"), 1);
}

TEST(NameSpaceArray, DupCopiesEveryElementDeeply) {
    cNameSpaceArray source;
    source.push_back(struct_handle());
    source[0].declare("x", 1, true);
    cNameSpaceArray copy;
    copy.push_back(struct_handle());
    copy.dup(source);
    ASSERT_EQ(copy.size(), 1u);
    copy[0]["x"].rInt() = 2;
    EXPECT_EQ(source[0]["x"].rInt(), 1);

    psv notStruct;
    notStruct.init(Int);
    source.push_back(notStruct);
    // dup needs a struct in each element; the Int element stops it with the type error.
    EXPECT_EQ(thrown([&] { copy.dup(source); }), "varitype::getv() type error!");
}

TEST(NameSpaceArray, ReinitMakesSeparateCopiesOfThePrototype) {
    cNameSpace prototype;
    prototype.declare("a", cArray(Int, 2, 1, 1), true);
    cNameSpaceArray list;
    list.reinit(prototype, 3);
    ASSERT_EQ(list.size(), 3u);
    // Writes the second int of the first element's array; the second element and the prototype
    // must keep their 0.
    reinterpret_cast<int*>(list[0]["a"].rCa().data)[1] = 5;
    EXPECT_EQ(reinterpret_cast<int*>(list[1]["a"].rCa().data)[1], 0);
    EXPECT_EQ(reinterpret_cast<int*>(prototype.lookup("a")->rCa().data)[1], 0);
    list.reinit(prototype, 0);
    EXPECT_TRUE(list.empty());
    // A negative count acts like zero and gives an empty list.
    list.reinit(prototype, -2);
    EXPECT_TRUE(list.empty());
}

TEST(NameSpaceArray, ReinitFromOneOfItsOwnElements) {
    cNameSpaceArray list;
    list.push_back(struct_handle());
    list[0].declare("x", 4, true);
    // The prototype belongs to the list being rebuilt, so its contents must outlast the removal of
    // the old elements.
    list.reinit(list[0].rNs(), 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["x"].rInt(), 4);
}
