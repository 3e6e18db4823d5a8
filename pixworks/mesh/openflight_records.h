#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ByteOutput;
struct FltPaletteBuilder;

// The records of an OpenFlight 16.4 database (format revision 1640), one
// class per record kind. Each holds its record's fields in record order; the
// constructor sets opcode, length and the values the writer needs, and every
// other field to zero. write() appends the record to a byte output, each
// field big-endian, one after the other without padding, so a record is
// exactly `length` bytes whatever the host and the struct layout; character
// fields are written byte for byte, zero after their terminator. print()
// lists the record on standard output, one line per field.
//
// A packed colour is a uint32 of alpha, blue, green, red from the most
// significant byte; a colour index is palette entry * 128 + intensity.
// Records are plain values used by one thread at a time.

// The two words that open every record.
class FltNode {
public:
    FltNode(int16_t opcode, uint16_t length) : opcode(opcode), length(length) {}
    virtual void write(ByteOutput& out) const;
    virtual void print() const;

    int16_t opcode;
    uint16_t length;

protected:
    // Records are values, never deleted through a FltNode pointer.
    ~FltNode() = default;
    void writeNode(ByteOutput& out) const;
    // "<opcode name> <opcode>" and "length <length>" as the first two lines.
    std::string printedNode() const;
};

// Database header: 324 bytes. The date is the local time of construction
// in the 24-character form "Wed Jun 30 21:49:08 1993".
class FltHeader : public FltNode {
public:
    FltHeader();
    void write(ByteOutput& out) const override;
    void print() const override;

    char id[8] = {'D', 'B'};
    int32_t formatRev = 1640;
    int32_t editRev = 1;
    char lastRevDateTime[32] = {};
    int16_t nextGroupId = 0, nextLodId = 0, nextObjectId = 0, nextFaceId = 0;
    int16_t unitMultiplier = 1;
    int8_t coordUnits = 0;  // metres
    int8_t setTextwhite = 0;
    int32_t flags = static_cast<int32_t>(0x92000000u);
    int32_t projType = 0;  // flat earth
    int16_t nextDofId = 0;
    int16_t vertexStorType = 1;  // double precision
    int32_t dbOrigin = 100;      // OpenFlight
    double swDbCoordX = 0, swDbCoordY = 0, dxPlace = 0, dyPlace = 0;
    int16_t nextSoundId = 0, nextPathId = 0;
    int16_t nextClipId = 0, nextTextId = 0, nextBspId = 0, nextSwitchId = 0;
    double swCornerLat = 0, swCornerLon = 0, neCornerLat = 0, neCornerLon = 0;
    double originLat = 0, originLon = 0, lambertUpperLat = 0, lambertLowerLat = 0;
    int16_t nextLightSourceId = 0, nextLightPointId = 0, nextRoadId = 0, nextCatId = 0;
    int32_t earthEllipsoidModel = 0;  // WGS 1984
    int16_t nextAdaptId = 0, nextCurveId = 0, utmZone = 0;
    double dzPlace = 0, radius = 0;
    uint16_t nextMeshId = 0, nextLightPointSystemId = 0;
    double earthMajorAxis = 0, earthMinorAxis = 0;
};

// Group node: 44 bytes, every body field zero (the writer sets the id).
class FltGroup : public FltNode {
public:
    FltGroup();
    void write(ByteOutput& out) const override;
    void print() const override;

    char id[8] = {};
    int16_t relPriority = 0;
    int32_t flags = 0;
    int16_t specialEffectId1 = 0, specialEffectId2 = 0, significance = 0;
    int8_t layerCode = 0;
    int32_t loopCount = 0;
    float loopDuration_sec = 0, lastFrameDuration_sec = 0;
};

// Object node: 28 bytes, id "obj0".
class FltObject : public FltNode {
public:
    FltObject();
    void write(ByteOutput& out) const override;
    void print() const override;

    char id[8] = {'o', 'b', 'j', '0'};
    int32_t flags = 0;
    int16_t relPriority = 0;
    uint16_t transparency = 0;
    int16_t specialEffectId1 = 0, specialEffectId2 = 0, signif = 0;
};

// Polygon: 80 bytes. The id is the face number as "%07x" (eight digits from
// 2^28 on fill the field, without a terminator); packedColor holds the
// colour's channels truncated toward zero, low 8 bits each, alpha 0;
// primColorIndex is paletteEntry << 7 | (intensity & 127).
class FltFace : public FltNode {
public:
    FltFace(uint32_t faceNumber, double red, double green, double blue, int intensity,
            int paletteEntry);
    void write(ByteOutput& out) const override;
    void print() const override;

    char id[8] = {};
    int32_t irColorCode = 0;
    int16_t relPriority = 0;
    int8_t drawType = 0;  // solid, back faces culled
    int8_t texWhite = 0;
    uint16_t colorNameIndex = 0, altColorNameIndex = 0;
    int8_t tmplte = 0;
    int16_t detTexPatternIndex = -1, texPatternIndex = -1, matIndex = -1;
    int16_t surfMatCode = 0, featureId = 0;
    int32_t irMatCode = 0;
    uint16_t transparency = 0;
    uint8_t lodGenControl = 0, lineStyleIndex = 0;
    int32_t flags = 0x20000000;  // no alternate colour
    uint8_t lightMode = 0;
    uint32_t packedColor = 0, altPackedColor = 0;
    int16_t texMappingIndex = -1;
    uint32_t primColorIndex = 0;
    uint32_t altColorIndex = 0xFFFFFFFFu;
    int16_t shaderIndex = 0;
};

// Push and pop level: the four bytes of the node alone.
class FltPushLevel : public FltNode {
public:
    FltPushLevel() : FltNode(10, 4) {}
};

class FltPopLevel : public FltNode {
public:
    FltPopLevel() : FltNode(11, 4) {}
};

// Colour palette: 4228 bytes, 1024 colours. Colour k is the colour of the
// front entry of bin k of the builder, alpha 255, or opaque black for an
// empty bin.
class FltColorPalette : public FltNode {
public:
    explicit FltColorPalette(const FltPaletteBuilder& builder);
    void write(ByteOutput& out) const override;
    void print() const override;

    uint32_t colors[1024];
};

// Vertex palette: 8 bytes; paletteLength = count * recordLength + 8.
class FltVertexPalette : public FltNode {
public:
    FltVertexPalette(uint32_t vertexCount, uint32_t recordLength);
    void write(ByteOutput& out) const override;
    void print() const override;

    int32_t paletteLength;
};

// Vertex with colour: 40 bytes, the position and "no colour".
class FltColorVertex : public FltNode {
public:
    FltColorVertex(double x, double y, double z);
    void write(ByteOutput& out) const override;
    void print() const override;

    uint16_t colorNameIndex = 0;
    int16_t flags = 0x2000;  // no colour
    double x, y, z;
    uint32_t packedColor = 0;
    uint32_t colorIndex = 0xFFFFFFFFu;
};

// Vertex list of one triangle: 16 bytes, the offsets 8 + 40 * index of its
// vertices' records from the start of the vertex palette record.
class FltVertexList : public FltNode {
public:
    FltVertexList(int32_t i0, int32_t i1, int32_t i2);
    void write(ByteOutput& out) const override;
    void print() const override;

    std::vector<uint32_t> offsets;
};

// "%07x" of n into the 8 bytes of `id`: zero-padded lower-case digits, a
// terminator after seven of them, none after eight.
void face_id(uint32_t n, char id[8]);

// The 24-character local-time text of `seconds` since the epoch, as a
// header stores it ("Wed Jun 30 21:49:08 1993").
std::string local_time_text(int64_t seconds);
