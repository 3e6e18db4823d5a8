#pragma once

#include <string>
#include <vector>

#include "viewer_output.h"
#include "viewer_scene.h"

// The viewer's output for tests: a clock and modifiers the test sets, and a
// record of what the viewer asked for.
class FakeOutput : public ViewerOutput {
public:
    int now = 0;
    int modifiers = 0;
    int maxSide = 4096;
    int pauses = 0;
    int redisplays = 0;
    int quitStatus = -1;
    std::vector<ImageSetup> textures;
    // "texture", "beginFrame WxH", "display", "endFrame", "quit".
    std::vector<std::string> calls;

    int elapsedMilliseconds() override { return now; }
    int currentModifiers() override { return modifiers; }
    int maxTextureSide() override { return maxSide; }
    void idlePause() override { ++pauses; }
    void postRedisplay() override { ++redisplays; }
    void quit(int status) override {
        quitStatus = status;
        calls.push_back("quit");
    }
    void makeImageTexture(const ImageSetup& setup) override {
        textures.push_back(setup);
        calls.push_back("texture");
    }
    void beginFrame(int width, int height) override {
        calls.push_back("beginFrame " + std::to_string(width) + "x" + std::to_string(height));
    }
    void display(ViewerScene&, const Trackball&, int, int) override { calls.push_back("display"); }
    void endFrame() override { calls.push_back("endFrame"); }
};
