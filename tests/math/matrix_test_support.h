/*
 * Shared helpers for the matrix tests: the list of element types, conversions between matrices and
 * lists of double, and temporary files. Values go in and come out as double, so one expected list
 * serves every element type.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "Matrix.h"

using MatrixElementTypes =
    ::testing::Types<double, float, unsigned char, int, short, unsigned short>;

// Names the typed-test instances after their element type.
struct ElementTypeName {
    template <typename T>
    static std::string GetName(int) {
        if (std::is_same_v<T, double>) return "double";
        if (std::is_same_v<T, float>) return "float";
        if (std::is_same_v<T, unsigned char>) return "uchar";
        if (std::is_same_v<T, int>) return "int";
        if (std::is_same_v<T, short>) return "short";
        // Reached by whatever type the checks above leave over, so a type added to the list needs
        // its own line here.
        return "ushort";
    }
};

// A rows x cols matrix filled row by row from values.
template <typename T>
Matrix<T> make_matrix(int rows, int cols, std::initializer_list<double> values) {
    // values may hold at most rows * cols entries, since the loop has no bound of its own; a
    // shorter list leaves the remaining elements at zero.
    Matrix<T> m(rows, cols);
    int i = 0;
    for (double v : values) m.data[i++] = static_cast<T>(v);
    return m;
}

template <typename T>
std::vector<double> elements_of(const Matrix<T>& m) {
    std::vector<double> out;
    for (int i = 0; i < m.getSize(); ++i) out.push_back(static_cast<double>(m.data[i]));
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Yields an empty string if the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file path inside the test's working directory, removed at destruction.
class TempPath {
public:
    explicit TempPath(const std::string& name)
        : path_(::testing::TempDir() + "matrix_" + name) {
        // Clears a leftover from an earlier run, so a test cannot mistake old contents for its own
        // output. Two objects with the same name share one file.
        std::remove(path_.c_str());
    }
    ~TempPath() { std::remove(path_.c_str()); }
    const char* c_str() const { return path_.c_str(); }
    const std::string& str() const { return path_; }

private:
    std::string path_;
};
