#pragma once

#include <string>

#include "chain_case.h"

// The input files of a case, made from its text alone: numbered PPM, PGM or
// JPEG images, or a recorded item file of frames or meshes, each data item
// numbered by "fuzzseq" and its pixels distinct from frame to frame; then the
// case's damage. A recording that a prerun makes is damaged by damage_input
// once the prerun has written it.
namespace chain_fuzz {

// Writes the inputs of `c` into `directory`; the prerun's images when the
// case has a prerun. Throws a text when a file cannot be written.
void write_inputs(const Case& c, const std::string& directory);

// Applies the case's damage to the file it names in `directory`.
void damage_input(const Case& c, const std::string& directory);

// The numbered image file k of the case ("frame0003.ppm").
std::string image_name(const std::string& input, int k);

}  // namespace chain_fuzz
