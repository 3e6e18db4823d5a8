/*
 * Adapts GLUT mouse calls to the widget context, whose base class stores the press or release.
 */
#include "GlutUIContext.h"

#include <GL/freeglut.h>

namespace rv {

int widget_modifiers(int glutModifiers) {
    // The two masks number their bits differently: shift plus ctrl is 3 in GLUT and becomes 8 | 32
    // = 40 here.
    return ((glutModifiers & GLUT_ACTIVE_SHIFT) ? ModifierShift : 0) |
           ((glutModifiers & GLUT_ACTIVE_ALT) ? ModifierAlt : 0) |
           ((glutModifiers & GLUT_ACTIVE_CTRL) ? ModifierCtrl : 0);
}

GlutUIContext::GlutUIContext(UIPainter* painter, bool ownsPainter)
    : UIContext(painter), ownsPainter(ownsPainter) {}

GlutUIContext::~GlutUIContext() {
    if (ownsPainter) delete painter;
}

void GlutUIContext::mouse(int button, int state, int glutModifiers, int x, int y) {
    UIContext::mouse(button, state == GLUT_DOWN, widget_modifiers(glutModifiers), x, y);
}

}  // namespace rv
