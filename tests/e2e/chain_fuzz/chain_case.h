#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "step_table.h"

// One generated case: the inputs, the stages of its configuration, the keys
// of its steps, the command line and what the case expects. Its text form
// (write_case, read_case) is what a finding and the corpus keep; inputs and
// configuration are made again from it.
namespace chain_fuzz {

struct Stage {
    // Stage 0: "" (steps[0] is the source). Later stages: "merge" or "merger"
    // (the step list starts with it), or "declare" (the block declares the
    // frames of its input instead).
    std::string head;
    std::vector<std::string> steps;
    int next = 0;  // offsets from the following stage, as the configuration has them
    bool hasNext1 = false;
    int next1 = 0;
    bool declareFormat = false;  // a "declare" block names "dataFormat" too

    // The stage index that `next` and `next1` lead to, for a stage at `index`.
    int nextIndex(int index) const { return index + 1 + next; }
    int next1Index(int index) const { return index + 1 + next1; }
};

struct Case {
    uint64_t seed = 0;
    // The input: "ppm", "pgm", "jpeg" (numbered image files), "rec" (an item
    // file of `recordKind` frames written here, or made by the `prerun`
    // chain), "none".
    std::string input = "none";
    Kind recordKind = Kind::Rgb;
    int width = 1;
    int height = 1;
    int frames = 1;
    // The steps of an earlier run whose -out becomes the input recording
    // (the first reads numbered images of `prerunInput`).
    std::vector<std::string> prerun;
    std::string prerunInput = "ppm";
    // A recording whose stream changes after `changeAt` frames to frames
    // of another kind or size.
    int changeAt = -1;
    Kind changeKind = Kind::Rgb;
    int changeWidth = 0;
    int changeHeight = 0;
    // Damage to one input: "" none, "truncate", "flip", "empty"; `file` the
    // image number (the recording: 0), `byte` the place (per mille of the file).
    std::string damage;
    int damageFile = 0;
    int damagePlace = 0;
    std::vector<Stage> stages;
    // Values by key name, each written "int 3", "float 1.5" or "string x".
    std::map<std::string, std::string> keys;
    std::string exportName;  // -export; "" without
    // The TCP peer of the sender: "" none, "read" (reads everything), "close"
    // (accepts each connection and closes it).
    std::string listener;
    // A key set just outside what its step takes: the run must be refused,
    // naming it.
    std::string refusedKey;

    bool multiStage() const { return stages.size() > 1; }
    // Every step name of the case, prerun and heads included, once each.
    std::vector<std::string> stepNames() const;
};

// The text form: one line per fact, "stage" lines in order.
std::string write_case(const Case& c);
// Throws a text naming the line that cannot be read.
Case read_case(const std::string& text);

// The configuration file of the case's stages (or of `stages` in their
// place), the libraries named as `run` finds them next to itself.
std::string configuration(const Case& c, const StepTable& table);
std::string configuration(const Case& c, const StepTable& table, const std::vector<Stage>& stages);

// The file the source reads first ("frame0000.ppm", "input.rec"); "" for none.
std::string first_input_name(const Case& c);

// Each way from stage 0 to the last stage, as stage indexes.
std::vector<std::vector<int>> stage_paths(const std::vector<Stage>& stages);

}  // namespace chain_fuzz
