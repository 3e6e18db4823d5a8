#pragma once

class psv;

// The "fillg" keys of gfillws, cfillws and cfillk, read in this order, each a
// group of its own (read_key_group): a key that cannot be read keeps its
// default and the others are read all the same.
struct RegionKeys {
    int lp0 = 1;   // 3 x 3 low-pass rounds before the work
    int mode = 1;  // 0: Sobel landscape; any other value: density landscape
    int ww = 1;    // radius of the density disc

    // Resets every key to its default, then reads them.
    void read(const psv& header);
};
