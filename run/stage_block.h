#pragma once

class psv;

// Adjusts a stage's configuration block from the command line before its stage
// sees it: "load" "name" from -in, "export" "name" from -export (a block's own
// "export" never reaches the steps), "sender" "port" from -port (when not 0),
// "AppPath" from the program's path. Throws a text naming the member when the
// block holds one of them in a form that cannot be adjusted (for example a
// "sender" without an int "port").
void adjust_stage_block(psv& block);
