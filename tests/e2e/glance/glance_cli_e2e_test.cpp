// glance's command line and exit status: unusable arguments, no display, a
// port in use, and the window closed by the window manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "USock.h"
#include "glance_harness.h"
#include "x_window_input.h"

using namespace glance_e2e;

namespace {

// Each row is run as its own process and must end with status 2, its own complaint and the usage
// text on standard error, and nothing on standard output. The EXPECT checks don't stop the loop,
// so one bad row still lets the others run.
TEST(GlanceCommandLine, UnusableArgumentsPrintTheUsageAndOpenNoWindow) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* told;
    } cases[] = {
        {"-port as the last argument", {"-port"}, "Uncomplete parm error:"},
        {"-in as the last argument", {"-port", "4007", "-in"}, "Uncomplete parm error:"},
        {"an unknown argument", {"-window", "7"}, "Unknow Parametr(s) : -window 7"},
        {"a stray value", {"-port", "4007", "extra"}, "Unknow Parametr(s) : extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a display a window could not even be tried quietly.
        ChildProcess glance(GLANCE_BINARY, c.arguments, {"DISPLAY"});
        EXPECT_EQ(glance.waitForExit(kLimit), 2);
        const std::string err = glance.errors();
        EXPECT_NE(err.find("\nParse Error\n"), std::string::npos) << err;
        EXPECT_NE(err.find(c.told), std::string::npos) << err;
        // GLANCE_BINARY is a string literal joined to its neighbours, so the usage line has to
        // repeat the very path that was launched.
        EXPECT_NE(err.find("\nUsage : " GLANCE_BINARY "\n"), std::string::npos) << err;
        EXPECT_NE(err.find("-port               int                 listen port         4007"),
                  std::string::npos)
            << err;
        EXPECT_EQ(glance.output(), "") << "no window, no GL";
    }
}

TEST(GlanceCommandLine, WithoutADisplayItEndsWithAFailure) {
    // Port 0 lets the system pick a free port, so a busy port cannot be the cause of the status 1
    // expected here.
    ChildProcess glance(GLANCE_BINARY, {"-port", "0"}, {"DISPLAY"});
    EXPECT_EQ(glance.waitForExit(kLimit), 1);
    EXPECT_NE(glance.output().find("          ERRPR \"ERRPR\"\n"), std::string::npos)
        << glance.output();
    EXPECT_NE(glance.errors().find("glutInit"), std::string::npos) << glance.errors();
}

TEST(GlanceCommandLine, APortInUseIsNamedAndEndsWithAFailure) {
    // Bound to a port the system chose, this socket must stay in scope until glance has exited;
    // otherwise the port would be free again and glance could listen on it.
    USock taken(0);
    const std::string port = std::to_string(taken.localPort());
    ChildProcess glance(GLANCE_BINARY, {"-port", port});
    EXPECT_EQ(glance.waitForExit(kLimit), 1);
    EXPECT_NE(glance.output().find("\n catch \nalready bounded!"), std::string::npos)
        << glance.output();
    EXPECT_NE(glance.errors().find("glance: cannot listen on port " + port + "\n"),
              std::string::npos)
        << glance.errors();
}

TEST(GlanceCommandLine, ClosingTheWindowEndsWithStatusZero) {
    Glance glance;
    // ASSERT ends the test here if glance reports no port, before a window is looked for.
    ASSERT_GT(glance.port(), 0) << glance.process().output();
    XWindowInput("viewer").close();
    // A close request counts as a normal end: 0, against 1 for a failed start and 2 for bad
    // arguments.
    EXPECT_EQ(glance.process().waitForExit(kLimit), 0) << glance.process().output();
}

}  // namespace
