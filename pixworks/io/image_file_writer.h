#pragma once

// Writes width x height RGB pixels (three bytes each, rows top to bottom, no
// padding) to the file `name`, its kind chosen by a search of the whole name
// in this order: ".jpg", ".jpeg", ".JPG", ".JPEG" give a JPEG file at
// `quality` (write_JPEG_file), else ".ppm", ".PPM" a P6 file. Returns 1 when
// the file was written and closed, 0 otherwise: another name writes nothing,
// and a file that cannot be opened or written (an incomplete file may stay).
int writeImageFile(const char* name, int quality, int width, int height, const unsigned char* rgb);
