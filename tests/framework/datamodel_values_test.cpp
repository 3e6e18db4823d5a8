/*
 * Exercises counted handles, the typed values behind them, and the function that throws their
 * error text. The handle tests build values with init or struct_handle plus declare, then read
 * them back through the typed accessors, so one handle's writes can be checked through another
 * that shares the value. Errors are thrown as C strings, which thrown() turns into std::string so
 * that they compare by content. The later tests work on varitype directly and on the buffer err
 * writes to.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/datamodel_test_support.h"
#include "namespace.h"

TEST(Handle, CopiesShareOneValueAndCountUses) {
    psv a;
    a.init(Int);
    a.rInt() = 7;
    psv b(a);
    EXPECT_EQ(a.useCount(), 2);
    b.rInt() = 9;
    EXPECT_EQ(a.rInt(), 9);
    {
        // c starts empty, so the assignment takes the count from 2 to 3, and its destructor at the
        // closing brace brings it back to 2.
        psv c;
        c = a;
        EXPECT_EQ(a.useCount(), 3);
    }
    EXPECT_EQ(a.useCount(), 2);
}

TEST(Handle, SelfAndSharedAssignmentKeepTheCount) {
    psv a;
    a.init(Double);
    psv b(a);
    // A reference is not a handle and adds no use. Both assignments below have the same value on
    // each side, so the count must end at 2, for a and b.
    psv& alias = a;
    a = alias;
    EXPECT_EQ(a.useCount(), 2);
    a = b;
    EXPECT_EQ(a.useCount(), 2);
    EXPECT_TRUE(a.sharesWith(b));
}

TEST(Handle, EmptyHandlesShareNothing) {
    psv empty;
    psv copy(empty);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(copy.type(), Empty);
    EXPECT_EQ(copy.useCount(), 0);

    psv held;
    held.init(Int);
    psv other(held);
    // Assigning an empty handle gives up held's share: the count drops from 2 to 1 and other keeps
    // the value alive.
    held = empty;
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_EQ(other.useCount(), 1);
}

TEST(Handle, InitGivesThisHandleAFreshZeroValue) {
    psv a;
    a.init(Int);
    a.rInt() = 5;
    psv b(a);
    // A second init detaches a from the shared value instead of zeroing it in place, which is why
    // b still reads 5.
    a.init(Int);
    EXPECT_EQ(a.rInt(), 0);
    EXPECT_EQ(b.rInt(), 5);
    EXPECT_FALSE(a.sharesWith(b));

    // Neither Empty nor the cast 99 replaces the value, so a goes on holding its Int.
    a.init(Empty);
    EXPECT_EQ(a.rInt(), 0);
    a.init(static_cast<eType>(99));
    EXPECT_EQ(a.type(), Int);
}

// One handle is reused throughout, so each init must also discard a value of another type; were
// the old one kept, the next accessor would throw.
TEST(Handle, InitMakesZeroValuesOfEveryType) {
    psv p;
    p.init(Char);
    EXPECT_EQ(p.rChar(), 0);
    p.init(Uchar);
    EXPECT_EQ(p.rUchar(), 0);
    p.init(Short);
    EXPECT_EQ(p.rShort(), 0);
    p.init(Ushort);
    EXPECT_EQ(p.rUshort(), 0);
    p.init(Uint);
    EXPECT_EQ(p.rUint(), 0u);
    p.init(Half);
    EXPECT_EQ(p.rHalf().bits(), 0);
    p.init(Float);
    EXPECT_EQ(p.rFloat(), 0.0f);
    p.init(Double);
    EXPECT_EQ(p.rDouble(), 0.0);
    p.init(String);
    EXPECT_EQ(p.rString(), "");
    p.init(Struct);
    EXPECT_TRUE(p.rNs().empty());
    p.init(StructArray);
    EXPECT_TRUE(p.rNsa().empty());
    p.init(Array);
    // A new array has no data and no element type, yet its dx is 1, not 0.
    EXPECT_EQ(p.rCa().type, Empty);
    EXPECT_EQ(p.rCa().dx, 1);
    EXPECT_EQ(p.rCa().data, nullptr);
}

// Access needs an exact type match: an Int is not readable as Uint, nor a StructArray as a Struct.
// An empty handle gives the same error.
TEST(Handle, AccessorsRefuseOtherTypes) {
    psv i;
    i.init(Int);
    psv nsa;
    nsa.init(StructArray);
    psv empty;
    EXPECT_EQ(thrown([&] { i.rUint(); }), "varitype::getv() type error!");
    EXPECT_EQ(thrown([&] { nsa.rNs(); }), "varitype::getv() type error!");
    EXPECT_EQ(thrown([&] { empty.rInt(); }), "varitype::getv() type error!");
}

TEST(Handle, MemberAccessByName) {
    psv s = struct_handle();
    s.declare("w", 640, true);
    EXPECT_EQ(s["w"].rInt(), 640);
    EXPECT_EQ(thrown([&] { s["h"]; }), "[h] not found");

    psv i;
    i.init(Int);
    EXPECT_EQ(thrown([&] { i["w"]; }), "MustBe nsa ");
}

// The declared type sits in the map key and the value in the handle beside it. Assigning to s["x"]
// swaps only the handle, so the key still says Int while the value is a Float.
TEST(Handle, ReplacedMemberKeepsItsDeclaredType) {
    psv s = struct_handle();
    s.declare("x", 1, true);
    psv f;
    f.init(Float);
    f.rFloat() = 2.5f;
    s["x"] = f;
    EXPECT_EQ(s.rNs().begin()->first.type, Int);
    EXPECT_EQ(thrown([&] { s["x"].rInt(); }), "varitype::getv() type error!");
    EXPECT_EQ(s["x"].rFloat(), 2.5f);
}

TEST(Handle, ElementAccessByIndexIsChecked) {
    psv a;
    a.init(StructArray);
    a.rNsa().push_back(struct_handle());
    EXPECT_EQ(a[0].type(), Struct);
    EXPECT_EQ(thrown([&] { a[1]; }), "index out of range");
    EXPECT_EQ(thrown([&] { a[-1]; }), "index out of range");
    psv s = struct_handle();
    EXPECT_EQ(thrown([&] { s[0]; }), "MustBe nsa ");
}

TEST(Handle, FindIsFoundAndRemove) {
    psv s = struct_handle();
    s.declare("a", 3, true);
    psv found;
    found.init(Double);
    // A failed find leaves the output handle alone, here still a Double; a successful one makes it
    // share the member's value.
    EXPECT_FALSE(s.find("b", found));
    EXPECT_EQ(found.type(), Double);
    EXPECT_TRUE(s.find("a", found));
    EXPECT_TRUE(found.sharesWith(s["a"]));
    EXPECT_TRUE(s.isFound("a"));
    EXPECT_FALSE(s.isFound("b"));

    // The flag decides whether a missing name is an error; with false the call changes nothing.
    s.remove("b", false);
    EXPECT_EQ(s.rNs().size(), 1u);
    EXPECT_EQ(thrown([&] { s.remove("b", true); }), "[b] not found");
    s.remove("a", true);
    EXPECT_TRUE(s.rNs().empty());
    // found still has its share, so the value 3 outlives the member that was removed.
    EXPECT_EQ(found.rInt(), 3);

    psv i;
    i.init(Int);
    EXPECT_EQ(thrown([&] { i.isFound("a"); }), "varitype::getv() type error!");
    EXPECT_EQ(thrown([&] { i.find("a", found); }), "varitype::getv() type error!");
    EXPECT_EQ(thrown([&] { i.remove("a", false); }), "varitype::getv() type error!");
}

TEST(Handle, CloneReplacesTheStructInPlace) {
    psv source = struct_handle();
    source.declare("n", 1, true);
    psv target = struct_handle();
    target.declare("old", 2, true);
    psv sharer(target);
    // clone refills the struct that target already points to, so sharer sees the new members too.
    // The members are copied, not shared: setting n to 5 in target leaves 1 in source.
    target.clone(source);
    EXPECT_TRUE(sharer.isFound("n"));
    EXPECT_FALSE(sharer.isFound("old"));
    target["n"].rInt() = 5;
    EXPECT_EQ(source["n"].rInt(), 1);

    // Emptying the target before reading the source would lose n here, as both are the same
    // struct.
    target.clone(target);
    EXPECT_EQ(target["n"].rInt(), 5);

    psv i;
    i.init(Int);
    EXPECT_EQ(thrown([&] { target.clone(i); }), "varitype::getv() type error!");
    EXPECT_EQ(thrown([&] { i.clone(source); }), "varitype::getv() type error!");
}

TEST(Handle, DeclareNeedsAStruct) {
    psv i;
    i.init(Int);
    EXPECT_EQ(thrown([&] { i.declare("x", 1, true); }), "MustBe pnt ");
    psv empty;
    EXPECT_EQ(thrown([&] { empty.declare("x", 1, true); }), "MustBe pnt ");
}

TEST(Handle, DeclareMapsEachValueTypeToItsCode) {
    // An enum value is stored as an Int, so On reads back as 1.
    enum Mode { Off, On };
    psv s = struct_handle();
    s.declare("c", 'A', true);
    s.declare("uc", static_cast<unsigned char>(2), true);
    s.declare("sh", static_cast<short>(-3), true);
    s.declare("us", static_cast<unsigned short>(4), true);
    s.declare("i", -5, true);
    s.declare("ui", 6u, true);
    s.declare("h", half(0.5f), true);
    s.declare("f", 7.5f, true);
    s.declare("d", 8.25, true);
    s.declare("s", "text", true);
    s.declare("ns", cNameSpace(), true);
    s.declare("a", cArray(Float, 3, 3, 1), true);
    s.declare("nsa", cNameSpaceArray(), true);
    s.declare("mode", On, true);
    const struct {
        const char* name;
        eType type;
    } cases[] = {{"c", Char},    {"uc", Uchar}, {"sh", Short},        {"us", Ushort}, {"i", Int},
                 {"ui", Uint},   {"h", Half},   {"f", Float},         {"d", Double},  {"s", String},
                 {"ns", Struct}, {"a", Array},  {"nsa", StructArray}, {"mode", Int}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s[c.name].type(), c.type);
        // The key is built with type Empty yet finds members of every type, so lookup goes by name
        // alone. The key found then gives the declared type, which must agree with the value's
        // own.
        EXPECT_EQ(s.rNs().find(cNameType(c.name, Empty))->first.type, c.type);
    }
    EXPECT_EQ(s["mode"].rInt(), 1);
    EXPECT_EQ(s["s"].rString(), "text");
    EXPECT_EQ(float(s["h"].rHalf()), 0.5f);
}

// Copying the value makes a new member map whose handles still share the old values. Writing 2 to
// x therefore shows in s, while y, added to the copy's map, does not.
TEST(Value, StructCopyIsOneLevelDeep) {
    psv s = struct_handle();
    s.declare("x", 1, true);
    varitype copy(*s.get());
    cNameSpace& copied = copy.getv<cNameSpace>();
    copied.find(cNameType("x", Empty))->second.rInt() = 2;
    EXPECT_EQ(s["x"].rInt(), 2);
    copied.declare("y", 3, true);
    EXPECT_FALSE(s.isFound("y"));
}

TEST(Value, AssignmentCopiesAndDestroyEmpties) {
    varitype a(String);
    a.getv<std::string>() = "abc";
    varitype b(Int);
    b = a;
    EXPECT_EQ(b.type, String);
    EXPECT_EQ(b.getv<std::string>(), "abc");
    EXPECT_NE(b.value, a.value);
    // Self-assignment must not free the string before copying from it.
    b = b;
    EXPECT_EQ(b.getv<std::string>(), "abc");
    b.destroy();
    EXPECT_EQ(b.type, Empty);
    EXPECT_EQ(b.value, nullptr);
    // destroy may be called again on a value that is already empty.
    b.destroy();
    EXPECT_EQ(std::string(thrown([&] { b.getv<int>(); })), "varitype::getv() type error!");
}

TEST(Value, TypeTablesMatchTheCodes) {
    EXPECT_STREQ(cNameSpace::typeName[StructArray], "StructArray");
    EXPECT_STREQ(cNameSpace::fullTypeName[Ushort], "unsigned short");
    EXPECT_STREQ(cNameSpace::fullTypeName[StructArray], "struct array");
    const int sizes[eTypeCount] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 0, 0, 0, 0};
    for (int t = 0; t < eTypeCount; ++t) EXPECT_EQ(aSizeOf[t], sizes[t]) << t;
    // 14 is one past the fourteen sizes listed above and -1 is below the first; both give 0.
    EXPECT_EQ(element_size(static_cast<eType>(14)), 0);
    EXPECT_EQ(element_size(static_cast<eType>(-1)), 0);
}

TEST(Err, FillsTheTextIntoTheFormat) {
    EXPECT_EQ(thrown([] { err("[%s] not found", "w"); }), "[w] not found");
    EXPECT_EQ(thrown([] { err("no slot", "w"); }), "no slot");
    // Only %s is filled in, with nothing for a null text; %d and %x stay as written.
    EXPECT_EQ(thrown([] { err("[%s] %d %x", nullptr); }), "[] %d %x");
    // The path has 1 + 1000 + 14 = 1015 characters and the whole message 1034, so a buffer of 1024
    // bytes would cut it short.
    std::string longPath = "/" + std::string(1000, 'd') + "/frame0000.ppm";
    EXPECT_EQ(thrown([&] { err("[%s] cannot be opened", longPath.c_str()); }), "[" + longPath + "] cannot be opened")
        << "a message naming a long path is whole";
}

// The thrown pointer refers to the throwing thread's buffer, so mine stays readable after its
// catch block and must still say [main] once the other thread has thrown.
TEST(Err, EachThreadHasItsOwnBuffer) {
    const char* mine = nullptr;
    const char* theirs = nullptr;
    try {
        err("[%s]", "main");
    } catch (const char* t) {
        mine = t;
    }
    std::thread other([&] {
        try {
            err("[%s]", "other");
        } catch (const char* t) {
            theirs = t;
        }
    });
    // Joining makes the write to theirs visible here. Afterwards theirs is only compared as an
    // address, not read, since its thread has ended.
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "[main]");
}
