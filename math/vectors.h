#pragma once

// Point records and fixed-size vectors: plain values, no ownership, no
// failure paths. Sequences of points are std::vector of them.

// Three doubles; divided by a scalar to turn a sum of points into a mean.
struct Point3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    // Multiplies each field by 1 / s (one reciprocal, not three divisions).
    // A zero (of either sign) or NaN divisor returns the point unchanged.
    Point3d operator/(double s) const {
        if (!(s < 0.0 || s > 0.0)) return *this;
        const double r = 1.0 / s;
        return Point3d{x * r, y * r, z * r};
    }
};

struct Point2f {
    float x = 0.0f;
    float y = 0.0f;
};

struct Point2d {
    double x = 0.0;
    double y = 0.0;
};

struct Point3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// N elements of T, contiguous in index order and nothing else, so a vector
// reads and writes as an array of N values. Indexing is unchecked.
template <typename T, int N>
class SmallVector {
public:
    // Copies N values from src (an array or another vector's first element).
    SmallVector& set(const T* src) {
        for (int i = 0; i < N; ++i) elements_[i] = src[i];
        return *this;
    }
    T& operator[](int i) { return elements_[i]; }
    const T& operator[](int i) const { return elements_[i]; }
    T* getData() { return elements_; }
    const T* getData() const { return elements_; }
    int size() const { return N; }
    int getSize() const { return N; }

protected:
    T elements_[N] = {};
};

template <typename T>
class Vec3;
template <typename T>
class Vec4;

template <typename T>
class Vec2 : public SmallVector<T, 2> {
public:
    Vec2() = default;
    explicit Vec2(const T* src) { this->set(src); }
    Vec2(T e0, T e1) { assign(e0, e1); }
    explicit Vec2(const T& v) { assign(v, v); }
    explicit Vec2(const Vec3<T>& a) { assign(a[0], a[1]); }
    explicit Vec2(const Vec4<T>& a) { assign(a[0], a[1]); }

private:
    void assign(T e0, T e1) {
        this->elements_[0] = e0;
        this->elements_[1] = e1;
    }
};

template <typename T>
class Vec3 : public SmallVector<T, 3> {
public:
    Vec3() = default;
    explicit Vec3(const T* src) { this->set(src); }
    Vec3(T e0, T e1, T e2) { assign(e0, e1, e2); }
    explicit Vec3(const T& v) { assign(v, v, v); }
    Vec3(const Vec2<T>& a, T e2) { assign(a[0], a[1], e2); }
    explicit Vec3(const Vec4<T>& a) { assign(a[0], a[1], a[2]); }

private:
    void assign(T e0, T e1, T e2) {
        this->elements_[0] = e0;
        this->elements_[1] = e1;
        this->elements_[2] = e2;
    }
};

template <typename T>
class Vec4 : public SmallVector<T, 4> {
public:
    Vec4() = default;
    explicit Vec4(const T* src) { this->set(src); }
    Vec4(T e0, T e1, T e2, T e3) { assign(e0, e1, e2, e3); }
    explicit Vec4(const T& v) { assign(v, v, v, v); }
    Vec4(const Vec2<T>& a, T e2, T e3) { assign(a[0], a[1], e2, e3); }
    Vec4(const Vec3<T>& a, T e3) { assign(a[0], a[1], a[2], e3); }

private:
    void assign(T e0, T e1, T e2, T e3) {
        this->elements_[0] = e0;
        this->elements_[1] = e1;
        this->elements_[2] = e2;
        this->elements_[3] = e3;
    }
};
