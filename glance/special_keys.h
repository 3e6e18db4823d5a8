#pragma once

#include <array>
#include <cstdint>

// The viewer's translation of GLUT input codes.

// 108 entries indexed by GLUT special key code minus one: F1 to F12 (1 to
// 12) give 128 to 139; left, up, right, down, page up, page down, home, end,
// insert (100 to 108) give 140 to 148; every other entry is 0.
extern const std::array<uint8_t, 108> specialKeyTable;

// The widget layer's code of a GLUT special key; 0 outside 1 to 108.
int special_key_code(int glutKey);

// The special key that a press of the mouse wheel stands for: button 3
// pressed (state 0) gives 101 (up), button 4 pressed 103 (down); 0 for every
// other button and state (the wheel's releases included).
int wheel_key(int button, int state);

// The trackball's modifier code of a GLUT modifier mask (shift 1, ctrl 2,
// alt 4): 2 for ctrl, 3 for alt (with or without ctrl), else 0, with shift
// the value 1 or-ed in.
int trackball_modifier_code(int glutModifiers);
