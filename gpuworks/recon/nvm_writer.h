#pragma once

#include <string>

class reconData;

// The cameras and points of the run as NVM text ("NVM_V3_R9T"), written into
// `fileName` (created or truncated). Reads `state`, its current slice and
// cloudResults; changes nothing.
//
// Cameras: the first matrix met for an image (groups of cloudResults in
// order, then their entries) gives its camera; cameras are listed by
// ascending image index, each line "name f r00 r01 r02 r10 r11 r12 r20 r21
// r22 t0 t1 t2 0 0" with the matrix's rotation rows and translation column
// and f = float((H / 2) / tan(angle / 2)) from the current slice's angle and
// its first camera's height. Points: the tracks whose bigPointTable point is
// nearer to the origin than 100.0, "x y z 255 255 255 m" and m measurements
// "camera  0 u v " in camera order, u = cx - x and v = cy - y in single
// precision from the observation mapped by distortPoint and the principal
// point of the current slice's first camera. An image where the track was
// not seen gives no measurement. Numbers have 12 significant digits.
//
// A file that cannot be written gets a line naming it and false is
// returned. The current slice needs a camera once anything is written.
bool writeNvm(const reconData& state, const std::string& fileName);
