/*
 * Writes the files that a case reads: numbered images, or a recording made of a header, items and
 * an end, with optional damage done afterwards. All contents are computed from the item number and
 * the position, so the same case gives the same samples each time and a run can be repeated.
 * Damage works on the finished file, so it has to wait until that file exists; with a prerun that
 * is after write_inputs has returned.
 */
#include "case_inputs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BIOfs.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "jpeg_file.h"
#include "psv.h"
#include "support/event_items.h"
#include "synthetic_mesh.h"

namespace chain_fuzz {

namespace {

namespace fs = std::filesystem;

// The cast keeps the low 8 bits, so the pattern wraps: k 5, x 10, y 3, c 1 gives 250 + 90 + 69 +
// 71 = 480, stored as 224.
uint8_t sample_byte(int k, int x, int y, int c) {
    return static_cast<uint8_t>(k * 50 + x * 9 + y * 23 + c * 71);
}

std::vector<uint8_t> rgb_image(int k, int width, int height) {
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(sample_byte(k, x, y, c));
    return rgb;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::string("chain_fuzz: cannot write " + path);
}

void write_image(const std::string& input, const std::string& path, int k, int width, int height) {
    std::vector<uint8_t> rgb = rgb_image(k, width, height);
    if (input == "jpeg") {
        if (write_JPEG_file(path.c_str(), 90, width, height, true, rgb.data()) != 1) {
            throw std::string("chain_fuzz: cannot write " + path);
        }
        return;
    }
    // A 4 x 2 colour image starts with "P6", "4 2" and "255" on lines of their own, followed by 24
    // raw bytes; the grey form has 8.
    std::string header = (input == "pgm" ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                         std::to_string(height) + "\n255\n";
    std::string body;
    if (input == "pgm") {
        // Grey takes the first of each three channel bytes.
        for (size_t i = 0; i < rgb.size(); i += 3) body.push_back(static_cast<char>(rgb[i]));
    } else {
        body.assign(rgb.begin(), rgb.end());
    }
    write_file(path, header + body);
}

psv header_of(Kind kind, int width, int height) {
    psv header = make_header(width, height, data_format_of(kind));
    if (kind == Kind::Yuyv) header.declare("VideoFormat", std::string("YUYV16"), true);
    return header;
}

cArray frame_of(Kind kind, int k, int width, int height) {
    switch (kind) {
        case Kind::Rgb: {
            // The three channels lie side by side in a row, so a 4 x 2 image becomes an array of
            // 12 x 2 bytes.
            cArray data(Uchar, 3 * width, height, 1);
            std::vector<uint8_t> rgb = rgb_image(k, width, height);
            std::copy(rgb.begin(), rgb.end(), data.data);
            return data;
        }
        case Kind::Yuyv:
        case Kind::U16: {
            cArray data(Ushort, width, height, 1);
            auto* samples = reinterpret_cast<uint16_t*>(data.data);
            // Wraps at 16 bits: in frame 0, sample 1231 is 45547 + 20000 = 65547 and is stored as
            // 11.
            for (int i = 0; i < width * height; ++i)
                samples[i] = static_cast<uint16_t>(k * 4099 + i * 37 + 20000);
            return data;
        }
        case Kind::Float: {
            cArray data(Float, width, height, 1);
            auto* samples = reinterpret_cast<float*>(data.data);
            // Starts below zero, so that steps meet negative samples too: frame 0 covers -300 to
            // 696.
            for (int i = 0; i < width * height; ++i)
                samples[i] = static_cast<float>(k * 100 + i % 997) - 300.0f;
            return data;
        }
        case Kind::Half: {
            cArray data(Half, width, height, 1);
            auto* samples = reinterpret_cast<half*>(data.data);
            // Steps of one eighth, which a half holds exactly up to 256.
            for (int i = 0; i < width * height; ++i)
                samples[i] = half(static_cast<float>(k * 10 + i % 211) / 8.0f);
            return data;
        }
        // Kinds without a frame get an empty array.
        default:
            return cArray(Uchar, 0, 0, 0);
    }
}

// Mesh item k: a mesh or a point cloud, small, of several shapes.
psv mesh_item_of(int k) {
    using namespace synthetic_mesh;
    switch (k % 5) {
        case 0:
            return mesh_item(tetrahedron());
        case 1:
            return cloud_item(point_grid(3, 2));
        case 2:
            return mesh_item(cube(1.0f));
        case 3:
            return mesh_item(degenerate());
        default:
            return mesh_item(strip(3, 2));
    }
}

void write_recording(const Case& c, const std::string& path) {
    BIOfs out(path.c_str(), true);
    Kind kind = c.recordKind;
    int width = c.width, height = c.height;
    header_of(kind, width, height).write(&out);
    for (int k = 0; k < c.frames; ++k) {
        // The new header must come before the first item of the new form. With 4 frames and
        // changeAt 2 the file holds a header, items 0 and 1, the second header, items 2 and 3, and
        // the end. A changeAt outside 0 to frames - 1 never matches and changes nothing.
        if (k == c.changeAt) {
            kind = c.changeKind;
            width = c.changeWidth;
            height = c.changeHeight;
            header_of(kind, width, height).write(&out);
        }
        psv item;
        if (kind == Kind::Mesh) {
            item = mesh_item_of(k);
        } else {
            item = make_item(CT_DATA);
            item.declare("data", frame_of(kind, k, width, height), true);
        }
        // Numbers the items, so they stay distinct even where the contents repeat, as the mesh
        // shapes do after five.
        item.declare("fuzzseq", k, true);
        item.write(&out);
    }
    make_end().write(&out);
    out.close();
}

}  // namespace

// Four padded digits keep the names in numeric order up to 9999. A "pgm" input is named .ppm as
// well; its first bytes tell the two apart.
std::string image_name(const std::string& input, int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.%s", k, input == "jpeg" ? "jpg" : "ppm");
    return name;
}

void write_inputs(const Case& c, const std::string& directory) {
    // With a prerun, the images are those that the prerun reads. An input of "rec" without one
    // matches no image kind, so only the recording is written.
    std::string images = c.input == "rec" && !c.prerun.empty() ? c.prerunInput : c.input;
    if (images == "ppm" || images == "pgm" || images == "jpeg") {
        for (int k = 0; k < c.frames; ++k) {
            write_image(images, directory + "/" + image_name(images, k), k, c.width, c.height);
        }
    }
    if (c.input == "rec" && c.prerun.empty()) write_recording(c, directory + "/input.rec");
    if (c.prerun.empty()) damage_input(c, directory);
}

void damage_input(const Case& c, const std::string& directory) {
    if (c.damage.empty()) return;
    // The test for frames above 0 keeps the modulo from dividing by zero.
    std::string path =
        directory + "/" +
        (c.input == "rec" ? std::string("input.rec")
                          : image_name(c.input, c.frames > 0 ? c.damageFile % c.frames : 0));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The place is given in thousandths of the file: 500 in a file of 1001 bytes is byte 500, and
    // 1000 is the last byte.
    size_t place =
        bytes.empty() ? 0 : static_cast<size_t>(c.damagePlace) * (bytes.size() - 1) / 1000;
    if (c.damage == "empty") {
        bytes.clear();
    } else if (c.damage == "truncate") {
        // Keeps only the bytes before the place, so place 0 leaves an empty file.
        bytes.resize(place);
    } else if (c.damage == "flip" && !bytes.empty()) {
        // Flips a single bit, also chosen by the place: 500 % 8 is 4, which gives the mask 16.
        bytes[place] = static_cast<char>(bytes[place] ^ (1 << (c.damagePlace % 8)));
    }
    write_file(path, bytes);
}

}  // namespace chain_fuzz
