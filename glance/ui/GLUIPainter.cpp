/*
 * Measures and draws the widgets with OpenGL and a GLUT bitmap font, in window pixels with y
 * pointing up. The measuring methods return a widget's outer rectangle and give its inner parts
 * relative to that rectangle's lower left corner; the drawing methods add the corner back. Drawing
 * belongs between begin and end, which set up the pixel projection and put the matrices back. The
 * open options of a combo box are the exception in order: they are recorded in a display list that
 * end plays, so they cover widgets drawn after them.
 */
#include "GLUIPainter.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

namespace rv {

namespace {

void* const kFont = GLUT_BITMAP_HELVETICA_12;
constexpr int kFontHeight = 16;
constexpr int kCanvasMargin = 5;
constexpr int kCanvasSpacing = 5;
// Inner margin of a widget, the corner cut of its box, the height of a
// one-line widget and of a list line.
constexpr int kInset = 3;
constexpr int kCut = 3;
constexpr int kWidgetHeight = kFontHeight + 2 * kInset;
constexpr int kLineHeight = kFontHeight + 4;
constexpr int kBoxSide = 12;
constexpr int kBoxAt = 5;
constexpr int kTextAfterBox = 22;
constexpr int kMarkSide = 16;
constexpr int kSliderWidth = 206;
constexpr int kSliderHeight = 22;
constexpr int kSliderCursor = 8;
constexpr int kMinEditWidth = 100;

// The values are rows of kColourTable, so moving a row there means changing its number here.
enum Colour {
    kBackground = 0,  // + 1 hover, + 2 focus
    kBox = 8,         // + 1 hover, + 2 on
    kOutline = 16,
    kText = 20,
    kRail = 25,
    kSelected = 26,
    kHovered = 27,
};

void use_colour(int entry) { glColor4fv(GLUIPainter::kColourTable[entry]); }

// For example, a check box that is hovered and on takes row 8 + 1 + 2 = 11. Each base used here
// therefore needs four rows in sequence.
int state_colour(int base, bool hover, bool on) { return base + (hover ? 1 : 0) + (on ? 2 : 0); }

// The eight corners of `r` with each corner cut by `cut`, at pixel centres.
void cut_corners(const Rect& r, int cut, GLenum mode) {
    const float x = r.x + 0.5f, y = r.y + 0.5f, w = static_cast<float>(r.w),
                h = static_cast<float>(r.h), m = static_cast<float>(cut);
    // The corners run counterclockwise from the left end of the bottom left cut. GL_POLYGON needs
    // a convex outline, which holds while the cut is at most half of each side. With a cut of 0
    // the corners meet in pairs and give a plain rectangle.
    glBegin(mode);
    glVertex2f(x, y + m);
    glVertex2f(x + m, y);
    glVertex2f(x + w - m, y);
    glVertex2f(x + w, y + m);
    glVertex2f(x + w, y + h - m);
    glVertex2f(x + w - m, y + h);
    glVertex2f(x + m, y + h);
    glVertex2f(x, y + h - m);
    glEnd();
}

void box(const Rect& r, int fill) {
    use_colour(fill);
    cut_corners(r, kCut, GL_POLYGON);
    // The outline comes after the filling so that the filling does not cover it.
    use_colour(kOutline);
    cut_corners(r, kCut, GL_LINE_LOOP);
}

void fill(const Rect& r, int colour) {
    use_colour(colour);
    glRecti(r.x, r.y, r.x + r.w, r.y + r.h);
}

// A triangle in `r`: pointing down when `down`, else to the right.
void mark(const Rect& r, bool down) {
    use_colour(kOutline);
    glBegin(GL_TRIANGLES);
    if (down) {
        // As y points up, the base is the higher side: in a 16 by 16 square it runs from (2, 12)
        // to (14, 12) and the tip is at (8, 4).
        glVertex2i(r.x + 2, r.y + r.h - 4);
        glVertex2i(r.x + r.w - 2, r.y + r.h - 4);
        glVertex2i(r.x + r.w / 2, r.y + 4);
    } else {
        glVertex2i(r.x + 4, r.y + 2);
        glVertex2i(r.x + 4, r.y + r.h - 2);
        glVertex2i(r.x + r.w - 4, r.y + r.h / 2);
    }
    glEnd();
}

// A size of 0 or less means that the caller leaves it to the widget, which then takes its natural
// size.
int natural(int asked, int size) { return asked > 0 ? asked : size; }

// A null text counts as an empty one, so it still measures as one line, 2 pixels wide.
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// The fourth number is the opacity, which takes effect through the blending set in begin. The
// empty rows are zero, hence fully transparent, and keep the numbers of the rows after them in
// place.
const float GLUIPainter::kColourTable[kColours][4] = {
    {0.3490f, 0.3490f, 0.3490f, 0.7f},  // 0
    {0.8314f, 0.7153f, 0.1882f, 0.5f},  // 1
    {0.8902f, 0.7435f, 0.3984f, 0.5f},  // 2
    {0.6510f, 0.5208f, 0.5208f, 0.8f},  // 3
    {},
    {},
    {},
    {},
    {0.3882f, 0.1451f, 0.1373f, 1.0f},  // 8
    {0.5843f, 0.2157f, 0.2078f, 1.0f},  // 9
    {0.8314f, 0.8941f, 0.2353f, 1.0f},  // 10
    {0.8902f, 0.9294f, 0.4980f, 1.0f},  // 11
    {},
    {},
    {},
    {},
    {1.0f, 1.0f, 1.0f, 1.0f},  // 16
    {},
    {},
    {},
    {1.0f, 1.0f, 1.0f, 1.0f},  // 20
    {},
    {},
    {},
    {},
    {0.3098f, 0.5059f, 0.7412f, 1.0f},  // 25
    {0.5020f, 0.3922f, 0.6353f, 1.0f},  // 26
    {0.5020f, 0.3922f, 0.6353f, 1.0f},  // 27
    {},
    {},
    {},
    {},
    {},
};

GLUIPainter::~GLUIPainter() = default;

void GLUIPainter::begin(const Rect& window) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_STENCIL_TEST);
    // With the stencil and depth masks off, drawing widgets leaves both buffers as the scene made
    // them.
    glStencilMask(0);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel: a window of {0, 0, 800, 600} gives x from 0 to 800 and y from 0 at
    // the bottom to 600 at the top.
    gluOrtho2D(window.x, window.w, window.y, window.h);
}

void GLUIPainter::end() {
    // The list is played before the matrices are popped because its coordinates are pixels too.
    // Clearing pending afterwards keeps a closed combo box from showing its options in the next
    // pass.
    if (pending != 0) {
        glCallList(pending);
        glDeleteLists(pending, 1);
        pending = 0;
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void GLUIPainter::drawFrame(const Rect& r, int margin, int) {
    use_colour(kOutline);
    // The margin serves as both the growth and the corner cut: with 5, a rectangle of 100 by 50
    // gets a frame of 110 by 60, and the slanted corners stay outside the rectangle.
    cut_corners(Rect{r.x - margin, r.y - margin, r.w + 2 * margin, r.h + 2 * margin}, margin,
                GL_LINE_LOOP);
}

Rect GLUIPainter::inside(const Rect& r, const Rect& rt) {
    return Rect{r.x + rt.x, r.y + rt.y, rt.w, rt.h};
}

void GLUIPainter::drawText(const Rect& r, const char* text, int colour) {
    const char* start = text_or_empty(text);
    int lines = 0;
    textSize(start, lines);
    // The colour must be set before glRasterPos, which stores the current colour for the bitmaps
    // that follow.
    use_colour(colour);
    for (int line = 0; line < lines; ++line) {
        const int below = lines - 1 - line;
        // Lines are placed from the top down: of two lines the first has its baseline at r.y + 20
        // and the last at r.y + 4, leaving room for descenders. If this position falls outside the
        // view, GL drops the whole line, not just its hidden part.
        glRasterPos2i(r.x + 1, r.y + 4 + below * kFontHeight);
        for (; *start != '\0' && *start != '\n'; ++start)
            glutBitmapCharacter(kFont, static_cast<unsigned char>(*start));
        if (*start == '\n') ++start;
    }
}

Rect GLUIPainter::labelRect(const Rect& r, const char* text, Rect& rt, int& lines) {
    const int width = textSize(text_or_empty(text), lines);
    // The text part keeps its natural size even when the caller asks for a larger widget. Two
    // lines make it 32 high and the natural label 38.
    rt = Rect{kInset, kInset, width, lines * kFontHeight};
    return Rect{r.x, r.y, natural(r.w, width + 2 * kInset),
                natural(r.h, lines * kFontHeight + 2 * kInset)};
}

void GLUIPainter::drawLabel(const Rect& r, const char* text, const Rect& rt, int, bool, int style) {
    if (style == 1) box(r, kBackground);
    drawText(inside(r, rt), text, kText);
}

Rect GLUIPainter::buttonRect(const Rect& r, const char* text, Rect& rt) {
    const int width = textLineWidth(text_or_empty(text));
    rt = Rect{kInset, kInset, width, kFontHeight};
    return Rect{r.x, r.y, natural(r.w, width + 2 * kInset), natural(r.h, kWidgetHeight)};
}

void GLUIPainter::drawButton(const Rect& r, const char* text, const Rect& rt, bool isDown,
                             bool isHover, bool, int) {
    box(r, state_colour(kBackground, isHover, isDown));
    drawText(inside(r, rt), text, kText);
}

Rect GLUIPainter::checkRect(const Rect& r, const char* text, Rect& rt, Rect& rc) {
    const int width = textLineWidth(text_or_empty(text));
    rc = Rect{kBoxAt, kBoxAt, kBoxSide, kBoxSide};
    // The box covers 5 to 17, so text at 22 leaves the same gap of 5 on its right as there is on
    // its left.
    rt = Rect{kTextAfterBox, kInset, width, kFontHeight};
    return Rect{r.x, r.y, natural(r.w, kTextAfterBox + width + kInset),
                natural(r.h, kWidgetHeight)};
}

void GLUIPainter::drawCheck(const Rect& r, const char* text, const Rect& rt, const Rect& rc,
                            bool isChecked, bool isHover, bool, int) {
    box(inside(r, rc), state_colour(kBox, isHover, isChecked));
    drawText(inside(r, rt), text, kText);
}

Rect GLUIPainter::radioRect(const Rect& r, const char* text, Rect& rt, Rect& rc) {
    return checkRect(r, text, rt, rc);
}

void GLUIPainter::drawRadio(const Rect& r, const char* text, const Rect& rt, const Rect& rc,
                            bool isOn, bool isHover, bool, int) {
    const Rect circle = inside(r, rc);
    use_colour(state_colour(kBox, isHover, isOn));
    // A third of the side, 4 of 12, makes the octagon's sides nearly equal, so that it passes for
    // a circle.
    cut_corners(circle, circle.w / 3, GL_POLYGON);
    use_colour(kOutline);
    cut_corners(circle, circle.w / 3, GL_LINE_LOOP);
    drawText(inside(r, rt), text, kText);
}

Rect GLUIPainter::sliderRect(const Rect& r, Rect& rs, Rect& rc) {
    const Rect placed{r.x, r.y, natural(r.w, kSliderWidth), natural(r.h, kSliderHeight)};
    // The parts follow from the final size, not the natural one. At 206 by 22 the rail starts at 8
    // and is 190 long, which leaves a cursor's width free at each end.
    rs = Rect{kSliderCursor, placed.h / 2 - 2, placed.w - 2 * kSliderCursor, 4};
    rc = Rect{0, kInset, kSliderCursor, placed.h - 2 * kInset};
    return placed;
}

void GLUIPainter::drawSlider(const Rect& r, const Rect& rs, float fraction, const Rect& rc,
                             bool isHover, int) {
    const Rect rail = inside(r, rs);
    fill(rail, kRail);
    // The cursor is centred on the rail's point, so the x of rc plays no part. At the default
    // width, fraction 0 puts its left edge at 4 and fraction 1 its right edge at 202, both inside
    // the widget. The fraction is not limited here, so the caller keeps it within 0 to 1.
    const int centre = rail.x + static_cast<int>(fraction * rail.w);
    box(Rect{centre - rc.w / 2, r.y + rc.y, rc.w, rc.h}, state_colour(kBackground, isHover, false));
}

Rect GLUIPainter::itemRect(const Rect& r, const char* text, Rect& rt) {
    const int width = textLineWidth(text_or_empty(text));
    // An offset of 2 centres the 16 pixel text in a line of 20.
    rt = Rect{kInset, 2, width, kFontHeight};
    return Rect{r.x, r.y, natural(r.w, width + 2 * kInset), natural(r.h, kLineHeight)};
}

void GLUIPainter::drawItem(const Rect& r, const char* text, const Rect& rt, bool isSelected,
                           bool isHover, int) {
    if (isSelected || isHover) fill(r, isSelected ? kSelected : kHovered);
    drawText(inside(r, rt), text, kText);
}

Rect GLUIPainter::listRect(const Rect& r, int count, const char* const* texts, Rect& ri, Rect& rt) {
    int width = 0;
    for (int i = 0; i < count; ++i) width = std::max(width, textLineWidth(text_or_empty(texts[i])));
    // Four insets are needed: one on each side between box and line, and one on each side between
    // line and text.
    const Rect placed{r.x, r.y, natural(r.w, width + 4 * kInset),
                      natural(r.h, std::max(count, 0) * kLineHeight + 2 * kInset)};
    // This is the first line, at the top. Three lines give a height of 66 and put it at 66 - 3 -
    // 20 = 43; drawLines goes down from there to 23 and 3.
    ri = Rect{kInset, placed.h - kInset - kLineHeight, placed.w - 2 * kInset, kLineHeight};
    rt = Rect{kInset, 2, width, kFontHeight};
    return placed;
}

void GLUIPainter::drawLines(const Rect& r, int count, const char* const* texts, const Rect& ri,
                            const Rect& rt, int selected, int hovered) {
    for (int i = 0; i < count; ++i) {
        const Rect line{r.x + ri.x, r.y + ri.y - i * ri.h, ri.w, ri.h};
        // The selected line keeps its own colour when it is hovered as well. An index that matches
        // no line, such as -1, marks none.
        if (i == selected || i == hovered) fill(line, i == selected ? kSelected : kHovered);
        drawText(inside(line, rt), texts[i], kText);
    }
}

void GLUIPainter::drawList(const Rect& r, int count, const char* const* texts, const Rect& ri,
                           const Rect& rt, int selected, int hovered, int) {
    box(r, kBackground);
    drawLines(r, count, texts, ri, rt, selected, hovered);
}

Rect GLUIPainter::comboRect(const Rect& r, int count, const char* const* texts, int, Rect& rt,
                            Rect& ra) {
    int width = 0;
    // The widest option sets the width, so the natural size does not depend on which one is
    // selected.
    for (int i = 0; i < count; ++i) width = std::max(width, textLineWidth(text_or_empty(texts[i])));
    const Rect placed{r.x, r.y, natural(r.w, width + 3 * kInset + kMarkSide),
                      natural(r.h, kWidgetHeight)};
    rt = Rect{kInset, kInset, width, kFontHeight};
    ra = Rect{placed.w - kInset - kMarkSide, kInset, kMarkSide, kMarkSide};
    return placed;
}

Rect GLUIPainter::comboOptionsRect(const Rect& rCombo, int count, const char* const* texts,
                                   Rect& ri, Rect& rt) {
    const int height = std::max(count, 0) * kLineHeight + 2 * kInset;
    // The options hang below the box, their top edge on its bottom edge. Three of them are 66
    // high, so a box at y 100 puts them at y 34.
    const Rect placed{rCombo.x, rCombo.y - height, rCombo.w, height};
    Rect unused;
    // The height is always above 0, so it is taken as asked. Only the line rectangle is used from
    // this call; the text part is set below to the combo's width less its insets.
    listRect(placed, count, texts, ri, unused);
    rt = Rect{kInset, 2, rCombo.w - 2 * kInset, kFontHeight};
    return placed;
}

void GLUIPainter::drawCombo(const Rect& r, int count, const char* const* texts, const Rect& rt,
                            const Rect& ra, int selected, bool isHover, bool isFocus, int) {
    box(r, state_colour(kBackground, isHover, isFocus));
    // A selection outside the list leaves the box without text.
    if (selected >= 0 && selected < count) drawText(inside(r, rt), texts[selected], kText);
    mark(inside(r, ra), true);
}

void GLUIPainter::drawComboOptions(const Rect& r, int count, const char* const* texts,
                                   const Rect& ri, const Rect& rt, int selected, int hovered, bool,
                                   bool, int) {
    // A pass holds one set of options: a second call before end replaces the first.
    if (pending != 0) glDeleteLists(pending, 1);
    pending = glGenLists(1);
    // glGenLists gives 0 on failure. The options are then left out, and end, finding 0, plays
    // nothing.
    if (pending == 0) return;
    // GL_COMPILE records without drawing, and the characters go into the list as bitmaps, so the
    // texts need not outlive this call.
    glNewList(pending, GL_COMPILE);
    box(r, kBackground);
    drawLines(r, count, texts, ri, rt, selected, hovered);
    glEndList();
}

Rect GLUIPainter::editRect(const Rect& r, const char* text, Rect& rt) {
    const int width =
        std::max(natural(r.w, textLineWidth(text_or_empty(text)) + 2 * kInset), kMinEditWidth);
    rt = Rect{kInset, kInset, width - 2 * kInset, kFontHeight};
    return Rect{r.x, r.y, width, natural(r.h, kWidgetHeight)};
}

void GLUIPainter::drawEdit(const Rect& r, const char* text, const Rect& rt, int caret,
                           bool isEditing, bool isHover, bool, int) {
    box(r, state_colour(kBackground, isHover, isEditing));
    const Rect area = inside(r, rt);
    drawText(area, text, kText);
    // A negative caret means that none is to be shown.
    if (caret < 0) return;
    // textPrefixWidth places the caret at the left edge of character number caret, or at the end
    // of the line when the number is larger.
    const int x = area.x + textPrefixWidth(text_or_empty(text), caret);
    use_colour(kOutline);
    glBegin(GL_LINES);
    glVertex2f(x + 0.5f, static_cast<float>(area.y));
    glVertex2f(x + 0.5f, static_cast<float>(area.y + area.h));
    glEnd();
}

Rect GLUIPainter::panelRect(const Rect& r, const char* text, Rect& rt, Rect& ra) {
    const int width = textLineWidth(text_or_empty(text));
    ra = Rect{kInset, kInset, kMarkSide, kMarkSide};
    // The mark ends at 19, and one more inset puts the text at 22.
    rt = Rect{2 * kInset + kMarkSide, kInset, width, kFontHeight};
    return Rect{r.x, r.y, natural(r.w, width + 3 * kInset + kMarkSide),
                natural(r.h, kWidgetHeight)};
}

void GLUIPainter::drawPanel(const Rect& r, const char* text, const Rect& rt, const Rect& ra,
                            bool isUnfolded, bool isHover, bool isFocus, int) {
    box(r, state_colour(kBackground, isHover, isFocus));
    mark(inside(r, ra), isUnfolded);
    drawText(inside(r, rt), text, kText);
}

int GLUIPainter::canvasMargin() { return kCanvasMargin; }

int GLUIPainter::canvasSpacing() { return kCanvasSpacing; }

int GLUIPainter::fontHeight() { return kFontHeight; }

int GLUIPainter::textLineWidth(const char* text) {
    int width = 0;
    for (const char* c = text_or_empty(text); *c != '\0' && *c != '\n'; ++c)
        width += glutBitmapWidth(kFont, static_cast<unsigned char>(*c));
    // The 2 is one free pixel on each side, which is why drawText starts at x + 1 and the prefix
    // width at 1.
    return width + 2;
}

int GLUIPainter::textSize(const char* text, int& lines) {
    const char* start = text_or_empty(text);
    int widest = 0;
    lines = 0;
    for (;;) {
        ++lines;
        // The padding is taken off each line and added once at the end.
        widest = std::max(widest, textLineWidth(start) - 2);
        while (*start != '\0' && *start != '\n') ++start;
        // The count goes up before this test, so an empty text has one line and a text ending in a
        // line break has an empty last line.
        if (*start == '\0') break;
        ++start;
    }
    return widest + 2;
}

int GLUIPainter::pickedChar(const char* text, int x) {
    if (x <= 0) return 0;
    int width = 1;
    int count = 0;
    for (const char* c = text_or_empty(text); *c != '\0' && *c != '\n'; ++c) {
        width += glutBitmapWidth(kFont, static_cast<unsigned char>(*c));
        // Counting stops at the character that x falls in, which gives the number of characters
        // before it. With characters 7 wide the right edges are at 8 and 15, so x = 10 gives 1.
        if (width > x) break;
        ++count;
    }
    return count;
}

int GLUIPainter::textPrefixWidth(const char* text, int n) {
    int width = 1;
    const char* c = text_or_empty(text);
    // The line's end also stops the sum, so an n past it gives the width of the whole first line.
    for (int i = 0; i < n && *c != '\0' && *c != '\n'; ++i, ++c)
        width += glutBitmapWidth(kFont, static_cast<unsigned char>(*c));
    return width;
}

void GLUIPainter::drawDebugRect(const Rect& r) {
    use_colour(kRail);
    cut_corners(r, 0, GL_LINE_LOOP);
}

}  // namespace rv
