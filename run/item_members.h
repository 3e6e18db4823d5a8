#pragma once

class psv;

// The item's "handle" member of any type, or null when it has none, found
// through a key made once for the process instead of a key text built per
// lookup (the stage hand-over asks it of every item). Throws the type error
// of psv::rNs when the item holds no struct.
psv* item_handle(const psv& item);
