#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "USock.h"
#include "child_process.h"
#include "psv.h"
#include "screen_watch.h"
#include "xwd_image.h"

// The viewer under Xvfb for end-to-end tests: the built `glance` started on a
// port of the kernel's choosing, screenshots of the screen it draws on, the
// test's own senders, and what the screen must show. The binaries come from
// the build (GLANCE_BINARY, RUN_BINARY, PIXWORKS_LIBRARY, TEST_STEPS_LIBRARY);
// the frame buffer from GLANCE_FBDIR, where xvfb-run -s "-fbdir" puts it. The
// window lies at the screen's top left: its pixels are the screen's.
namespace glance_e2e {

using std::chrono::milliseconds;
// How long any one wait may take on a loaded machine.
constexpr milliseconds kLimit{30000};
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
// The clear colour, 0.2 grey.
constexpr int kClearGrey = 51;

// "<GLANCE_FBDIR>/Xvfb_screen0".
std::string frame_buffer_file();

// A running glance; "-port 0" is added unless the arguments name a port.
class Glance {
public:
    explicit Glance(std::vector<std::string> arguments = {});
    // Waits for the line that says where it listens and returns the port
    // (-1 when the line does not come).
    int port();
    ChildProcess& process() { return *program; }
    bool waitForOutput(const std::string& text, int count = 1) {
        return program->waitForOutput(text, count, kLimit);
    }
    // How often `text` is in the output so far.
    int count(const std::string& text) const;

private:
    std::unique_ptr<ChildProcess> program;
    int listening = -1;
};

// A sender of the test's own: a connection to 127.0.0.1:port.
class Sender {
public:
    explicit Sender(int port);
    void send(const psv& item);
    void sendBytes(const std::vector<uint8_t>& bytes);
    bool connected() const { return socket.isConnected(); }

private:
    USock socket;
};

// The record bytes of `item`.
std::vector<uint8_t> record_of(const psv& item);

// A YUYV stream header (dataX x dataY, "VideoFormat").
psv video_header(int width, int height);
// A data item of a frame of one colour: every pair of a row Y U Y V (an odd
// row's last pixel Y U).
psv flat_video_frame(int width, int height, uint8_t Y, uint8_t U, uint8_t V);
// The colour a YUYV pixel shows, written out as the rule says.
XwdImage::Pixel shown_colour(int Y, int U, int V);
// The grey a 16-bit sample shows in 8 bits through window and level,
// written out as the rule says.
int shown_grey(uint16_t sample, int window, int level);

// Whether two colours differ by at most `tolerance` in each channel.
bool near(const XwdImage::Pixel& a, const XwdImage::Pixel& b, int tolerance = 2);
std::string describe(const XwdImage::Pixel& p);
// The centre of the window shows `colour` (within 2).
bool centre_shows(const XwdImage& image, const XwdImage::Pixel& colour);

// The extent of what is not the clear grey around the window's centre: the
// first and last columns of the centre row and rows of the centre column
// that are not grey; all -1 when the centre is grey.
struct Extent {
    int left = -1, right = -1, top = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
Extent centre_extent(const XwdImage& image);
// The box of every pixel of the window that is not the clear grey and not
// the white frame or its corners.
Extent drawn_box(const XwdImage& image);

// A binary PPM file of width x height RGB pixels.
void write_ppm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// The stage block of a run that sends its chain to 127.0.0.1:port.
std::string sending_stage(const std::vector<std::string>& steps, int port,
                          const std::string& members);

}  // namespace glance_e2e
