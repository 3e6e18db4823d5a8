#pragma once

#include <string>
#include <vector>

#include "chain_case.h"
#include "step_table.h"

// The streams of a case as its step table describes them: what the source
// passes on and what each stage takes in, frame kind, form and size. The
// generator draws steps and key values from it; the configuration declares
// the frames of a "declare" stage from it.
namespace chain_fuzz {

// The stream a source step passes on for the case's input.
StreamState source_state(const Case& c, const StepTable& table, const std::string& source);
// The stream after `steps` (the unknown ones change nothing).
StreamState after_steps(StreamState state, const std::vector<std::string>& steps,
                        const StepTable& table, const Case& c);
// Per stage, the stream it takes in: stage 0 the stream its source passes on,
// a later stage the one its first input passes on.
std::vector<StreamState> stage_inputs(const Case& c, const StepTable& table,
                                      const std::vector<Stage>& stages);

// The first key whose value lies beyond a bound its step refuses at some
// step of the case, by the streams above; "" when every value fits.
std::string first_refused_key(const Case& c, const StepTable& table);

// Whether the case, run, must be refused naming its refusedKey: every step
// takes the stream it is given, the input is whole and of frames, and the
// first value beyond a bound its step refuses is the refused key's, at a step
// that gets frames (true without a refused key).
bool clean_refusal(const Case& c, const StepTable& table);

// Why the case may fail, by its table; "" when it must run clean (status
// 0): its input whole, every step taking its stream with values it takes,
// and every stage fed by several taking frames of one shape from all.
std::string unclean_reason(const Case& c, const StepTable& table);

// Names the first stage fed by several that takes frames of two shapes;
// "" when there is none. Its steps see each input's frames under the last
// header of any, so its items are no mix of what each path alone makes.
std::string mixed_stage(const Case& c, const StepTable& table);

}  // namespace chain_fuzz
