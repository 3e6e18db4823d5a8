#pragma once

#include "UIContext.h"

namespace rv {

// The widget context of a GLUT window: adds the translation of GLUT's mouse
// calls. May own its painter (then destroying the context deletes it).
class GlutUIContext : public UIContext {
public:
    GlutUIContext(UIPainter* painter, bool ownsPainter);
    virtual ~GlutUIContext();
    GlutUIContext(const GlutUIContext&) = delete;
    GlutUIContext& operator=(const GlutUIContext&) = delete;

    // A GLUT mouse call: state 0 is a press; the GLUT modifier mask (shift 1,
    // ctrl 2, alt 4) becomes the modifier bits of UIContext::mouse.
    virtual void mouse(int button, int state, int glutModifiers, int x, int y);

private:
    bool ownsPainter;
};

// The modifier bits (ModifierShift, ModifierAlt, ModifierCtrl) of a GLUT
// modifier mask.
int widget_modifiers(int glutModifiers);

}  // namespace rv
