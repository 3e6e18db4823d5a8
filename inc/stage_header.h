#pragma once

class psv;

// The stream header that a stage's steps see, made from the stage's settings
// and an incoming stream header: the settings (the stage's block, or what a
// merger holds of it) with the members of `stream` that they lack (structs
// held by both merged member by member, the settings' values winning). The
// frame description is the exception: "dataX", "dataY", "dataFormat" and
// "VideoFormat" of `stream` describe the frames that follow it and win, and a
// stream that gives "dataFormat" without "VideoFormat" leaves none. Neither
// argument is changed; the result shares no value with them. Used for every
// header a stage's steps see after the first: by the merger, by a stage for
// the headers of its input, and by the replay steps for recorded headers.
psv stage_header(const psv& settings, const psv& stream);
