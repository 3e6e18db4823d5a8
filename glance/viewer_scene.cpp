/*
 * Turns stream items into the state the viewer shows. A header takes two steps: readHeader checks
 * it without touching the scene, and applyHeader then sizes the buffers, which has to happen
 * before a frame is accepted. applyData reads and checks an item into locals and only then
 * replaces members, so a refused item leaves the earlier picture. A new frame empties both cloud
 * and mesh, and a new cloud or mesh empties the other.
 */
#include "viewer_scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FrameShape.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "header_keys.h"
#include "psv.h"
#include "trace_line.h"
#include "yuyv_rgba.h"

namespace {

constexpr const char* kStep = "glance";
constexpr int kDefaultWindow = 256;
constexpr int kDefaultLevel = 128;
constexpr int kFpsPeriod = 500;
constexpr int kFpsFrames = 150;

[[noreturn]] void refuse(const std::string& text) {
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    err("%s", (std::string(kStep) + ": " + text).c_str());
}

std::string type_of(const psv& value) { return cNameSpace::typeName[value.type()]; }

}  // namespace

ImageSetup ViewerScene::readHeader(const psv& header, int maxTextureSide) {
    const FrameShape shape = FrameShape::fromHeader(header, kStep);
    // A width of at least 1 makes hasImage true and keeps drawImage's divisions by it defined.
    require_within(kStep, "dataX", shape.width, 1, maxTextureSide, "the texture's largest side");
    require_within(kStep, "dataY", shape.height, 1, maxTextureSide, "the texture's largest side");
    ImageSetup setup;
    setup.width = shape.width;
    setup.height = shape.height;
    setup.window = optional_int(header, "viewer", "window", kDefaultWindow, kStep);
    setup.level = optional_int(header, "viewer", "level", kDefaultLevel, kStep);
    setup.video = header.isFound("VideoFormat");
    // Doubles up to the first power of two that holds the longer side: 640 x 480 gives 1024, 512 x
    // 512 gives 512.
    setup.textureSide = 1;
    while (setup.textureSide < std::max(setup.width, setup.height)) setup.textureSide *= 2;
    return setup;
}

void ViewerScene::applyHeader(const ImageSetup& setup, int now) {
    image = setup;
    const size_t pixels = static_cast<size_t>(setup.width) * static_cast<size_t>(setup.height);
    if (setup.video) {
        rgbaBuffer.assign(pixels * 4, 0);
    } else {
        grayBuffer.assign(pixels, 0);
    }
    displayBuffer.resize(pixels);
    imageCount = 0;
    trace_text("Header");
    fpsTime = now;
    frameCount = 0;
    fps = 0.0f;
}

ViewerScene::Change ViewerScene::applyData(const psv& item, int now) {
    psv status;
    const bool hasStatus = item.find("status", status);
    if (hasStatus && status.type() != String)
        refuse("[status] is " + type_of(status) + ", it must be a String");

    psv found;
    if (item.find("data", found)) {
        if (!hasImage()) refuse("[data] came before any stream header");
        if (found.type() != Array) refuse("[data] is " + type_of(found) + ", it must be an Array");
        // Video is checked by the same shape, as YUYV also takes two bytes a pixel.
        const FrameShape shape(image.width, image.height, fmt::u_1x16);
        const std::string misfit = shape.mismatch(found.rCa(), "[data]");
        if (!misfit.empty()) refuse(misfit);
        takeFrame(found, now);
        return Change::Image;
    }
    for (const char* cloud : {"visu", "pns"}) {
        if (!item.find(cloud, found)) continue;
        ColouredPoints read = read_point_cloud(found, kStep, cloud);
        if (hasStatus) statusText = status.rString();
        points = std::move(read);
        // Must be emptied, because drawing prefers a mesh whenever it has vertices.
        mesh = TriangleMesh{};
        return Change::Scene;
    }
    if (item.find("tria", found)) {
        TriangleMesh read = read_mesh(found, kStep);
        if (hasStatus) statusText = status.rString();
        mesh = std::move(read);
        points = ColouredPoints{};
        return Change::Scene;
    }
    if (hasStatus) statusText = status.rString();
    return Change::None;
}

void ViewerScene::takeFrame(const psv& frame, int now) {
    statusText.clear();
    points = ColouredPoints{};
    mesh = TriangleMesh{};
    ++frameCount;
    ++imageCount;
    const int elapsed = now - fpsTime;
    // The rate is an average since the last update: 10 frames in 520 ms give about 19.2, then
    // counting starts over.
    if (elapsed > kFpsPeriod || frameCount > kFpsFrames) {
        fps = static_cast<float>(frameCount) * 1000.0f / static_cast<float>(elapsed);
        fpsTime = now;
        frameCount = 0;
    }
    const void* samples = frame.rCa().getOffset(0, 0, 0);
    if (image.video) {
        yuyvToRgba(static_cast<const uint8_t*>(samples), rgbaBuffer.data(), image.width,
                   image.height);
    } else {
        // Copies the buffer's full size, relying on applyData's shape check to have matched the
        // frame to it.
        std::memcpy(grayBuffer.data(), samples, grayBuffer.size() * sizeof(uint16_t));
    }
}

void ViewerScene::printEnd(const psv& item) const { item.print("end::"); }

std::string ViewerScene::counterLine() const {
    char text[64];
    // At 42 images and a rate of 19.23 the line ends in "19.2"; snprintf cuts the text at 63
    // characters.
    std::snprintf(text, sizeof text, "Images %-5d%-5s%.3g", imageCount, "fps ",
                  static_cast<double>(fps));
    return text;
}
