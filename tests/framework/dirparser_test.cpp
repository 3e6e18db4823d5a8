/*
 * Checks directory listing at two levels: the parser, which sorts entries into files and dirs and
 * fills roots and cwd, and the stream functions that read a directory entry by entry. The fixture
 * builds a small known tree for the tests that need exact names. The working directory and the
 * environment belong to the whole process, so the fixture and ScopedEnv put them back after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../framework/dirent.h"
#include "DirParserU.h"

namespace {

using Names = std::vector<std::string>;

std::string current_directory() {
    // With a null buffer and size 0, getcwd allocates the path itself, so it is freed below. On
    // failure it returns null, which gives an empty string.
    char* path = ::getcwd(nullptr, 0);
    std::string result = path ? path : "";
    std::free(path);
    return result;
}

// A fresh directory under the temporary directory holding files b, a, B and
// .hidden and the subdirectories sub (with one file inside) and .git.
// Restores the working directory and removes the tree afterwards.
class DirTree : public ::testing::Test {
protected:
    void SetUp() override {
        startDir = current_directory();
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/dirparser_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* name : {"b", "a", "B", ".hidden"}) touch(root + "/" + name);
        ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((root + "/.git").c_str(), 0700), 0);
        touch(root + "/sub/inner");
    }
    void TearDown() override {
        // A test may end with the working directory inside the tree, so the process leaves it
        // before the tree is removed.
        ASSERT_EQ(::chdir(startDir.c_str()), 0);
        std::filesystem::remove_all(root);
    }
    static void touch(const std::string& path) { std::ofstream(path) << "x"; }

    std::string startDir;
    std::string root;
};

// Byte order puts '.' (46) before 'B' (66) before 'a' (97). Hidden files are listed, but "." and
// .git are left out of dirs while ".." stays.
TEST_F(DirTree, ListsFilesAndDirectoriesSortedByByteValue) {
    DirParserU parser;
    parser.make(root);
    EXPECT_EQ(parser.files, (Names{".hidden", "B", "a", "b"}));
    EXPECT_EQ(parser.dirs, (Names{"..", "sub"}));
    EXPECT_EQ(current_directory(), startDir);
}

TEST_F(DirTree, RelativePathClassifiesEntriesAsTheAbsolutePathDoes) {
    DirParserU absolute, relative;
    absolute.make(root);
    ASSERT_EQ(::chdir("/tmp"), 0);
    // The path is read back rather than taken as "/tmp", which may be a symbolic link that getcwd
    // resolves.
    const std::string here = current_directory();
    // For a root of the form /tmp/dirparser_..., the last slash is at index 4, so the text from
    // index 5 is the bare name, reachable only from /tmp.
    relative.make(root.substr(root.rfind('/') + 1));
    EXPECT_EQ(relative.files, absolute.files);
    EXPECT_EQ(relative.dirs, absolute.dirs);
    EXPECT_EQ(current_directory(), here);
    EXPECT_EQ(relative.cwd, here);
}

// Unlike make, cd moves the process's working directory, so ".." is taken from sub and leads back
// to root.
TEST_F(DirTree, CdIntoASubdirectoryAndBackListsEachAgain) {
    DirParserU parser;
    ASSERT_TRUE(parser.cd(root + "/sub"));
    EXPECT_EQ(parser.files, Names{"inner"});
    EXPECT_EQ(parser.dirs, Names{".."});
    EXPECT_EQ(parser.cwd, current_directory());

    ASSERT_TRUE(parser.cd(".."));
    EXPECT_EQ(parser.files, (Names{".hidden", "B", "a", "b"}));
    EXPECT_EQ(parser.dirs, (Names{"..", "sub"}));
    EXPECT_EQ(current_directory(), parser.cwd);
}

TEST_F(DirTree, CdIntoAMissingDirectoryStaysAndListsWhereItIs) {
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const std::string here = current_directory();
    DirParserU parser;
    // A failed cd returns false but still fills the lists, from the directory it stayed in.
    EXPECT_FALSE(parser.cd(root + "/missing"));
    EXPECT_EQ(current_directory(), here);
    EXPECT_EQ(parser.dirs, (Names{"..", "sub"}));
}

TEST(DirParser, DirectoryThatCannotBeOpenedGivesEmptyListsAndStillRoots) {
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"missing directory", "/nonexistent/dirparser/path"},
        {"empty path", ""},
        {"a file", "/proc/self/status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirParserU parser;
        // Old entries show that make clears both lists even when the directory cannot be opened.
        parser.files = {"stale"};
        parser.dirs = {"stale"};
        parser.make(c.path);
        EXPECT_TRUE(parser.files.empty());
        EXPECT_TRUE(parser.dirs.empty());
        ASSERT_FALSE(parser.roots.empty());
        EXPECT_EQ(parser.roots.back(), "/");
    }
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        // The old value is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer from getenv. A null value means unset.
        const char* old = std::getenv(name);
        hadValue = old != nullptr;
        if (old) oldValue = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadValue)
            ::setenv(name, oldValue.c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the uses here pass literals.
    const char* name;
    // Tells an unset variable from one set to empty text, as oldValue is empty in both cases.
    bool hadValue = false;
    std::string oldValue;
};

TEST(DirParser, RootsAreTheProfileFolderElseHomeThenSlash) {
    struct Case {
        const char* name;
        const char* profile;
        const char* home;
        Names roots;
    };
    const std::vector<Case> cases = {
        {"profile set", "/profile", "/home/user", {"/profile", "/"}},
        {"home only", nullptr, "/home/user", {"/home/user", "/"}},
        {"neither", nullptr, nullptr, {"/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both guards last for one round of the loop, so each case starts from the original
        // environment. In the first case HOME is set as well, yet only the profile folder appears
        // in roots.
        ScopedEnv profile("USERPROFILE", c.profile);
        ScopedEnv home("HOME", c.home);
        DirParserU parser;
        parser.make("/");
        EXPECT_EQ(parser.roots, c.roots);
    }
}

TEST_F(DirTree, StreamReturnsEveryEntryOnceThenKeepsReturningNull) {
    dirstream::DIRR* stream = dirstream::opendir(root.c_str());
    ASSERT_NE(stream, nullptr);
    Names first;
    while (dirstream::DirEntry* e = dirstream::readdir(stream)) first.emplace_back(e->d_name);
    EXPECT_EQ(dirstream::readdir(stream), nullptr);
    EXPECT_EQ(dirstream::readdir(stream), nullptr);
    EXPECT_EQ(first.size(), 8u);  // ".", "..", four files, two directories

    // Rewinding makes the finished stream readable again, and the second pass must give the same
    // names in the same order.
    dirstream::rewinddir(stream);
    Names again;
    while (dirstream::DirEntry* e = dirstream::readdir(stream)) again.emplace_back(e->d_name);
    EXPECT_EQ(again, first);
    EXPECT_EQ(dirstream::closedir(stream), 0);
}

TEST(DirStream, BadArgumentsFailWithTheirErrorCodes) {
    // errno is cleared before each checked call, so a code left by an earlier failure cannot
    // satisfy the check.
    errno = 0;
    EXPECT_EQ(dirstream::opendir(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(dirstream::opendir(""), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(dirstream::opendir("/nonexistent/dirstream"), nullptr);
    errno = 0;
    EXPECT_EQ(dirstream::readdir(nullptr), nullptr);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(dirstream::closedir(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    // rewinddir returns nothing, so errno is the only sign of failure.
    dirstream::rewinddir(nullptr);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
