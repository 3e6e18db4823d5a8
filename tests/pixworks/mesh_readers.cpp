#include "mesh_readers.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mesh_readers {

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its exit status and its standard output and error.
int run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long count_after(const std::string& text, const std::string& label) {
    size_t at = text.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + 1 + label.size(), nullptr, 10);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool installed(const std::string& program) {
    std::string ignored;
    return run("command -v " + quoted(program), ignored) == 0;
}

AssimpInfo assimp_info(const std::string& file) {
    AssimpInfo info;
    int status = run("assimp info " + quoted(file) + " --raw", info.text);
    info.vertices = count_after(info.text, "Vertices:");
    info.faces = count_after(info.text, "Faces:");
    info.loaded = status == 0 && info.text.find("ERROR") == std::string::npos && info.faces >= 0;
    return info;
}

std::string osgconv(const std::string& file, const std::string& converted) {
    std::remove(converted.c_str());
    std::string output;
    if (run("osgconv " + quoted(file) + " " + quoted(converted), output) != 0) return "";
    return file_text(converted);
}

ObjText parse_obj(const std::string& text) {
    ObjText obj;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "v") {
            Point3f p;
            fields >> p.x >> p.y >> p.z;
            obj.positions.push_back(p);
        } else if (tag == "f") {
            std::array<Point3f, 3> face;
            for (Point3f& corner : face) {
                std::string reference;
                fields >> reference;
                long index = std::strtol(reference.c_str(), nullptr, 10);
                if (index >= 1 && static_cast<size_t>(index) <= obj.positions.size()) {
                    corner = obj.positions[static_cast<size_t>(index - 1)];
                }
            }
            obj.faces.push_back(face);
        }
    }
    return obj;
}

std::vector<OsgGeometry> parse_osgt(const std::string& text) {
    std::vector<OsgGeometry> geometries;
    std::istringstream tokens(text);
    std::string token;
    std::string array;  // the array whose vector comes next
    while (tokens >> token) {
        if (token == "osg::Geometry") {
            geometries.emplace_back();
        } else if (token == "VertexArray" || token == "ColorArray" || token == "NormalArray" ||
                   token == "PrimitiveSetList") {
            array = token;
        } else if (token == "Binding" && array == "ColorArray" && !geometries.empty()) {
            tokens >> geometries.back().colourBinding;
        } else if (token == "vector") {
            size_t count = 0;
            tokens >> count >> token;
            std::vector<float> values;
            while (tokens >> token && token != "}") values.push_back(std::strtof(token.c_str(), nullptr));
            if (geometries.empty()) continue;
            OsgGeometry& geometry = geometries.back();
            if (array == "VertexArray") {
                for (size_t i = 0; i + 2 < values.size(); i += 3)
                    geometry.vertices.push_back({values[i], values[i + 1], values[i + 2]});
            } else if (array == "ColorArray") {
                for (size_t i = 0; i + 3 < values.size(); i += 4)
                    geometry.colours.push_back({values[i], values[i + 1], values[i + 2], values[i + 3]});
            }
            array.clear();
        }
    }
    return geometries;
}

}  // namespace mesh_readers
