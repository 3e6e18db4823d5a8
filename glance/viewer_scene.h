#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh_item.h"

class psv;

// The image a stream header sets up: the frame size, the side of the
// power-of-two texture that holds it, the display mapping of grey frames and
// the kind of frame (YUYV video or 16-bit grey).
struct ImageSetup {
    int width = 0;
    int height = 0;
    int textureSide = 0;
    int window = 256;
    int level = 128;
    bool video = false;
};

// What the items of the streams have left to show, without GL: the image
// (its set-up, the last frame of each kind, counters and frame rate), the
// status line and the point cloud or mesh. Items are checked before they
// change anything: a bad one throws a text naming the member and the rule,
// and the scene stays as it was. One thread.
class ViewerScene {
public:
    // What a data item changed: the image frame (to be rendered at once),
    // the point cloud or mesh (to be redisplayed), or neither.
    enum class Change { None, Image, Scene };

    // The set-up a stream header asks for: "dataX" and "dataY" (Ints of 1 to
    // maxTextureSide), the "viewer" block's "window" and "level" (defaults
    // 256 and 128), "VideoFormat" by its presence.
    static ImageSetup readHeader(const psv& header, int maxTextureSide);
    // Takes the set-up: new zeroed buffers of its size and kind, counters
    // reset (fpsTime = now); writes the "Header" line. The point cloud, the
    // mesh and the status line stay.
    void applyHeader(const ImageSetup& setup, int now);
    // A data item: "status" (a String) sets the status line; then the first
    // of "data" (a dataX x dataY 16-bit frame of the last header), "visu",
    // "pns" (point clouds) and "tria" (a mesh) replaces the picture.
    Change applyData(const psv& item, int now);
    // An end item: printed with the prefix "end::".
    void printEnd(const psv& item) const;

    bool hasImage() const { return image.width > 0; }
    // "Images <count, 5 wide>fps  <rate, 3 digits>".
    std::string counterLine() const;

    ImageSetup image;
    std::vector<uint16_t> grayBuffer;
    std::vector<uint8_t> rgbaBuffer;
    // The grey frame after the display mapping, made at every rendering.
    std::vector<uint16_t> displayBuffer;
    int frameCount = 0;
    int imageCount = 0;
    int fpsTime = 0;
    float fps = 0.0f;
    std::string statusText;
    ColouredPoints points;
    TriangleMesh mesh;

private:
    void takeFrame(const psv& frame, int now);
};
