#pragma once

// The NVM text the reconstruction writes ("NVM_V3_R9T"), read back as its
// format reads: the cameras (name, focal length, rotation rows,
// translation, the rest of the line), then the points with their
// measurements. wellFormed: every count matched and nothing follows.

#include <sstream>
#include <string>
#include <vector>

namespace nvm_parser {

// An NVM file as its format reads: cameras, then points with measurements.
struct NvmCamera {
    std::string name;
    std::string focalText;
    double focal = 0;
    double rotation[9] = {};
    double translation[3] = {};
    std::string tail;
};
struct NvmMeasurement {
    int camera = -1;
    int feature = -1;
    double u = 0, v = 0;
};
struct NvmPoint {
    double xyz[3] = {};
    int rgb[3] = {};
    std::vector<NvmMeasurement> measurements;
    std::string line;
};
struct NvmFile {
    std::string header;
    std::vector<NvmCamera> cameras;
    std::vector<NvmPoint> points;
    bool wellFormed = false;
};

inline NvmFile parseNvm(const std::string& text) {
    NvmFile nvm;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, nvm.header) || !std::getline(lines, line)) return nvm;
    const int cameras = std::stoi(line);
    for (int i = 0; i < cameras; ++i) {
        if (!std::getline(lines, line)) return nvm;
        NvmCamera c;
        // The name runs to the last blank before 15 numbers.
        size_t at = line.size();
        for (int blanks = 0; blanks < 15 && at != std::string::npos; ++blanks)
            at = line.rfind(' ', at - 1);
        c.name = line.substr(0, at);
        std::istringstream fields(line.substr(at + 1));
        fields >> c.focalText;
        c.focal = std::stod(c.focalText);
        for (double& r : c.rotation) fields >> r;
        for (double& t : c.translation) fields >> t;
        std::getline(fields, c.tail);
        nvm.cameras.push_back(c);
    }
    if (!std::getline(lines, line)) return nvm;
    const int points = std::stoi(line);
    for (int i = 0; i < points; ++i) {
        if (!std::getline(lines, line)) return nvm;
        NvmPoint p;
        p.line = line;
        std::istringstream fields(line);
        for (double& x : p.xyz) fields >> x;
        for (int& c : p.rgb) fields >> c;
        int m = 0;
        fields >> m;
        for (int k = 0; k < m; ++k) {
            NvmMeasurement measurement;
            fields >> measurement.camera >> measurement.feature >> measurement.u >> measurement.v;
            p.measurements.push_back(measurement);
        }
        if (!fields) return nvm;
        nvm.points.push_back(p);
    }
    nvm.wellFormed = !std::getline(lines, line);
    return nvm;
}

}  // namespace nvm_parser
