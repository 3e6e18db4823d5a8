#pragma once

class psv;

// The members that the stage hand-over reads from every item, found through
// keys made once for the process instead of a key text built per lookup.

// The item's Int "eventType"; 0 when it is missing or not an Int, or when the
// item holds no struct (as eventType() of the framework).
int item_event_type(const psv& item);

// The item's "handle" member of any type, or null when it has none. Throws the
// type error of psv::rNs when the item holds no struct.
psv* item_handle(const psv& item);
