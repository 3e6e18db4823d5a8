// The GL widget painter on a freeglut window (run under Xvfb): its text
// metrics against GLUT's font, a pass that leaves the GL state as it found
// it, and an open combo box's list drawn at the end of the pass.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GLUIPainter.h"
#include "GpuContext.h"
#include "UIContext.h"
#include "handles.h"

namespace {

// Sums GLUT's own character widths as the reference for the painter's metrics. The cast keeps a
// negative char from reaching GLUT as a negative character code.
int width_of(const std::string& text) {
    int width = 0;
    for (char c : text)
        width += glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, static_cast<unsigned char>(c));
    return width;
}

class Painter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a display the context stays null, and SetUp then skips each test before its body
        // can make a GL call.
        if (std::getenv("DISPLAY") == nullptr) return;
        set_handles(init_handles());
        unsetenv("WINX");
        context = createGPU();
    }
    void SetUp() override {
        if (context == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    }
    static GpuContext* context;
    // gtest builds the fixture before it calls SetUp, so this constructor also runs where there is
    // no GL context.
    rv::GLUIPainter painter;
};

GpuContext* Painter::context = nullptr;

TEST_F(Painter, TextMetricsFollowTheFontsWidths) {
    EXPECT_EQ(painter.fontHeight(), 16);
    EXPECT_EQ(painter.canvasMargin(), 5);
    EXPECT_EQ(painter.canvasSpacing(), 5);
    EXPECT_EQ(painter.textLineWidth("Images"), width_of("Images") + 2);
    EXPECT_EQ(painter.textLineWidth("ab\ncdefgh"), width_of("ab") + 2) << "up to the first newline";
    int lines = 0;
    EXPECT_EQ(painter.textSize("ab\ncdefgh\nx", lines), width_of("cdefgh") + 2);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(painter.textSize("", lines), 2);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(painter.textPrefixWidth("glance", 3), 1 + width_of("gla"));
    EXPECT_EQ(painter.textPrefixWidth("ab\ncd", 5), 1 + width_of("ab")) << "the first line only";
    const std::string text = "window";
    for (int n = 0; n <= static_cast<int>(text.size()); ++n) {
        SCOPED_TRACE(n);
        // The running width starts at 1: n characters fit into exactly 1 + their widths.
        const int fits = 1 + width_of(text.substr(0, static_cast<size_t>(n)));
        // pickedChar is the reverse of textPrefixWidth: for "wi" the width 1 + w + i gives 2, and
        // one pixel less gives 1, because the i no longer fits whole.
        EXPECT_EQ(painter.pickedChar(text.c_str(), fits), n);
        if (n > 0) {
            EXPECT_EQ(painter.pickedChar(text.c_str(), fits - 1), n - 1);
        }
    }
    EXPECT_EQ(painter.pickedChar("abc", 0), 0);
    EXPECT_EQ(painter.pickedChar("abc", -5), 0);
}

TEST_F(Painter, APassLeavesTheStateAndMatricesAsItFoundThem) {
    // Depth test and blending start as the opposite of what the pass sets, so a state that is not
    // put back shows afterwards. The translation marks the projection matrix in the same way:
    // column-major order puts 1, 2, 3 at elements 12, 13 and 14.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(1.0f, 2.0f, 3.0f);
    glMatrixMode(GL_MODELVIEW);
    rv::UIContext ui(&painter);
    ui.reshape(100, 80);
    ui.begin();
    // Each starts as the opposite of the value expected, so a query that writes nothing fails the
    // check.
    GLboolean depth = GL_TRUE, blend = GL_FALSE;
    glGetBooleanv(GL_DEPTH_TEST, &depth);
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_FALSE(depth) << "no depth test within the pass";
    EXPECT_TRUE(blend) << "blending within the pass";
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // The 100 pixels of the window's width are mapped onto the clip range from -1 to 1, which is 2
    // wide, so the x scale is 2 / 100.
    EXPECT_FLOAT_EQ(projection[0], 2.0f / 100) << "window pixels";
    const char* options[] = {"one", "two"};
    int selected = 0;
    bool open = true;
    ui.beginGroup(rv::GroupLayoutFree, rv::Rect{20, 20, 60, 40});
    ui.button(rv::Rect{0, 0, 0, 0}, "button", &open);
    ui.checkButton(rv::Rect{0, 30, 0, 0}, "check", &open);
    ui.comboBox(rv::Rect{0, 60, 0, 0}, 2, options, &selected);
    ui.endGroup();
    ui.end();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glGetBooleanv(GL_DEPTH_TEST, &depth);
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_TRUE(depth);
    EXPECT_FALSE(blend);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[12], 1.0f);
    EXPECT_FLOAT_EQ(projection[14], 3.0f);
    EXPECT_EQ(painter.pendingList(), 0u);
}

TEST_F(Painter, AnOpenComboBoxsListIsRecordedAndDrawnAtTheEnd) {
    painter.begin(rv::Rect{0, 0, 100, 80});
    const char* options[] = {"one", "two"};
    rv::Rect ri, rt;
    const rv::Rect list = painter.comboOptionsRect(rv::Rect{10, 50, 60, 22}, 2, options, ri, rt);
    EXPECT_EQ(list.y + list.h, 50) << "below the closed box";
    EXPECT_EQ(list.w, 60);
    // The options are recorded into a display list instead of being drawn, so they can land on top
    // of widgets drawn later in the pass. OpenGL does not use 0 as a list name, so 0 can mean that
    // nothing is pending.
    painter.drawComboOptions(list, 2, options, ri, rt, 0, 1, true, false, 0);
    EXPECT_NE(painter.pendingList(), 0u);
    EXPECT_TRUE(glIsList(painter.pendingList()));
    // Kept here because end() sets pendingList() back to 0.
    const unsigned list_name = painter.pendingList();
    painter.end();
    EXPECT_EQ(painter.pendingList(), 0u);
    EXPECT_FALSE(glIsList(list_name)) << "drawn and deleted";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
