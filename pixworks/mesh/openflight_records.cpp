/*
 * Builds OpenFlight records, writes them big-endian and lists their fields on standard output.
 * Each constructor hands its opcode and total length to FltNode; write() then emits those four
 * bytes followed by the payload in file order, and print() gathers the same fields into one
 * listing. The length is a constant, not measured, so a change to the bytes in a write() must be
 * matched in its constructor, or a reader stepping by length loses its place. Vertex lists refer
 * to vertices by byte offset, which ties them to the sizes of the palette and vertex records.
 */
#include "openflight_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "ConsoleLine.h"
#include "openflight_writer.h"
#include "output_file.h"

namespace {

// Serves the listings only; an opcode not named here still shows its number, since printedNode()
// adds it.
const char* opcode_name(int opcode) {
    switch (opcode) {
        case 1:
            return "Header";
        case 2:
            return "Group";
        case 4:
            return "Object";
        case 5:
            return "Face";
        case 10:
            return "Push Level";
        case 11:
            return "Pop Level";
        case 32:
            return "Color Palette";
        case 67:
            return "Vertex Palette";
        case 68:
            return "Vertex with Color";
        case 72:
            return "Vertex List";
        default:
            return "Unknown";
    }
}

// The casts to unsigned keep the two's complement bits, so -1 is written as FF FF.
void put_i16(ByteOutput& out, int16_t value) { out.be16(static_cast<uint16_t>(value)); }
void put_i32(ByteOutput& out, int32_t value) { out.be32(static_cast<uint32_t>(value)); }
void put_i8(ByteOutput& out, int8_t value) { out.u8(static_cast<uint8_t>(value)); }

// The text of a character field: its bytes up to the terminator or its end.
std::string field_text(const char* field, size_t size) {
    // An id may fill its 8 bytes without a terminator, so the search has to stop at the field's
    // size.
    return std::string(field, strnlen(field, size));
}

// One record's listing, written to standard output in one piece.
class Listing {
public:
    explicit Listing(const std::string& node) { text << node; }
    // Output happens on destruction. A temporary Listing with chained calls therefore prints at
    // the end of its statement, after the last field was added, and a named one at the end of its
    // scope.
    ~Listing() { ConsoleLine() << text.str() << std::flush; }

    // Values go through the stream's own operator, so 8-bit integers would come out as characters;
    // callers widen them to int first.
    template <class T>
    Listing& field(const char* name, const T& value) {
        text << "  " << name << ' ' << value << '\n';
        return *this;
    }
    Listing& id(const char* name, const char* field) {
        // The parameter hides the member function of the same name, hence this->.
        return this->field(name, field_text(field, 8));
    }
    // Base and fill character stay set on a stream, so both are restored for the fields that
    // follow; the width applies to one value only.
    Listing& hex(const char* name, uint32_t value) {
        text << "  " << name << " 0x" << std::hex << std::setw(8) << std::setfill('0') << value
             << std::dec << std::setfill(' ') << '\n';
        return *this;
    }

private:
    std::ostringstream text;
};

// The low 8 bits of a channel truncated toward zero, at any magnitude.
uint32_t low_byte(double channel) {
    // Infinities and NaN have no remainder to take, so they become 0.
    if (!std::isfinite(channel)) return 0;
    // The value is wrapped while still a double, because converting one outside the range of
    // uint32_t is undefined. 300.7 becomes 300 and then 44.
    double wrapped = std::fmod(std::trunc(channel), 256.0);
    // fmod keeps the sign of its first argument: -1 stays -1 here and becomes 255.
    if (wrapped < 0) wrapped += 256.0;
    return static_cast<uint32_t>(wrapped);
}

}  // namespace

// The opcode and the length take two bytes each, and the length includes these four.
void FltNode::writeNode(ByteOutput& out) const {
    put_i16(out, opcode);
    out.be16(length);
}

// The base version suits records without a payload; the derived records replace it and call
// writeNode() themselves.
void FltNode::write(ByteOutput& out) const { writeNode(out); }

std::string FltNode::printedNode() const {
    return std::string(opcode_name(opcode)) + " " + std::to_string(opcode) + "\nlength " +
           std::to_string(length) + "\n";
}

// The object needs a name: Listing(printedNode()); alone would be parsed as the declaration of a
// function and print nothing.
void FltNode::print() const { Listing listing(printedNode()); }

// Numbers below 2^28 give seven hexadecimal digits and a terminator, so 26 becomes 000001a. Larger
// ones need all eight bytes and leave no room for a terminator, which is why the field is read
// with a size limit.
void face_id(uint32_t n, char id[8]) {
    static const char digits[] = "0123456789abcdef";
    const int count = n >= (1u << 28) ? 8 : 7;
    // Fills from the last digit backwards, taking the low four bits each time, so leading places
    // become 0.
    for (int i = count - 1; i >= 0; --i, n >>= 4) id[i] = digits[n & 15];
    if (count == 7) id[7] = '\0';
}

std::string local_time_text(int64_t seconds) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The conversion fails when the year does not fit in tm; the result is then empty.
    if (localtime_r(&time, &local) == nullptr) return "";
    char text[64];
    // Gives the layout of ctime without its newline, with the day padded to two places: "Thu Jan
    // 1 00:00:00 1970" has 24 characters. The remainders keep the table lookups below 7 and 12.
    std::snprintf(text, sizeof(text), "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[local.tm_wday % 7],
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    // A year of more than four digits would lengthen the text; the cut keeps it within the
    // header's 32-byte date field.
    return std::string(text).substr(0, 24);
}

FltHeader::FltHeader() : FltNode(1, 324) {
    std::string date = local_time_text(static_cast<int64_t>(std::time(nullptr)));
    // Copies at most 24 characters and no terminator. The date is the moment of construction, so
    // headers built at different times differ.
    std::memcpy(lastRevDateTime, date.data(), date.size());
}

// The runs of zeros hold the places of fields this class does not keep. They count toward the 324
// bytes, and removing one would shift everything behind it.
void FltHeader::write(ByteOutput& out) const {
    writeNode(out);
    out.bytes(id, 8);
    put_i32(out, formatRev);
    put_i32(out, editRev);
    out.bytes(lastRevDateTime, 32);
    // The braced lists fix the file order: values are written from left to right, so reordering
    // names changes the format.
    for (int16_t value : {nextGroupId, nextLodId, nextObjectId, nextFaceId, unitMultiplier})
        put_i16(out, value);
    put_i8(out, coordUnits);
    put_i8(out, setTextwhite);
    put_i32(out, flags);
    out.zeros(24);
    put_i32(out, projType);
    out.zeros(28);
    put_i16(out, nextDofId);
    put_i16(out, vertexStorType);
    put_i32(out, dbOrigin);
    for (double value : {swDbCoordX, swDbCoordY, dxPlace, dyPlace}) out.beDouble(value);
    put_i16(out, nextSoundId);
    put_i16(out, nextPathId);
    out.zeros(8);
    for (int16_t value : {nextClipId, nextTextId, nextBspId, nextSwitchId}) put_i16(out, value);
    out.zeros(4);
    for (double value : {swCornerLat, swCornerLon, neCornerLat, neCornerLon, originLat, originLon,
                         lambertUpperLat, lambertLowerLat}) {
        out.beDouble(value);
    }
    for (int16_t value : {nextLightSourceId, nextLightPointId, nextRoadId, nextCatId})
        put_i16(out, value);
    out.zeros(8);
    put_i32(out, earthEllipsoidModel);
    for (int16_t value : {nextAdaptId, nextCurveId, utmZone}) put_i16(out, value);
    out.zeros(6);
    out.beDouble(dzPlace);
    out.beDouble(radius);
    out.be16(nextMeshId);
    out.be16(nextLightPointSystemId);
    out.zeros(4);
    out.beDouble(earthMajorAxis);
    out.beDouble(earthMinorAxis);
}

void FltHeader::print() const {
    // Lists the fields in the order write() emits them, leaving out the zero runs.
    Listing(printedNode())
        .id("id", id)
        .field("formatRev", formatRev)
        .field("editRev", editRev)
        .field("lastRevDateTime", field_text(lastRevDateTime, 32))
        .field("nextGroupId", nextGroupId)
        .field("nextLodId", nextLodId)
        .field("nextObjectId", nextObjectId)
        .field("nextFaceId", nextFaceId)
        .field("unitMultiplier", unitMultiplier)
        .field("coordUnits", int{coordUnits})
        .field("setTextwhite", int{setTextwhite})
        .hex("flags", static_cast<uint32_t>(flags))
        .field("projType", projType)
        .field("nextDofId", nextDofId)
        .field("vertexStorType", vertexStorType)
        .field("dbOrigin", dbOrigin)
        .field("swDbCoordX", swDbCoordX)
        .field("swDbCoordY", swDbCoordY)
        .field("dxPlace", dxPlace)
        .field("dyPlace", dyPlace)
        .field("nextSoundId", nextSoundId)
        .field("nextPathId", nextPathId)
        .field("nextClipId", nextClipId)
        .field("nextTextId", nextTextId)
        .field("nextBspId", nextBspId)
        .field("nextSwitchId", nextSwitchId)
        .field("swCornerLat", swCornerLat)
        .field("swCornerLon", swCornerLon)
        .field("neCornerLat", neCornerLat)
        .field("neCornerLon", neCornerLon)
        .field("originLat", originLat)
        .field("originLon", originLon)
        .field("lambertUpperLat", lambertUpperLat)
        .field("lambertLowerLat", lambertLowerLat)
        .field("nextLightSourceId", nextLightSourceId)
        .field("nextLightPointId", nextLightPointId)
        .field("nextRoadId", nextRoadId)
        .field("nextCatId", nextCatId)
        .field("earthEllipsoidModel", earthEllipsoidModel)
        .field("nextAdaptId", nextAdaptId)
        .field("nextCurveId", nextCurveId)
        .field("utmZone", utmZone)
        .field("dzPlace", dzPlace)
        .field("radius", radius)
        .field("nextMeshId", nextMeshId)
        .field("nextLightPointSystemId", nextLightPointSystemId)
        .field("earthMajorAxis", earthMajorAxis)
        .field("earthMinorAxis", earthMinorAxis);
}

FltGroup::FltGroup() : FltNode(2, 44) {}

// Four bytes of node, 8 of id, 28 of fields and zeros up to loopCount's start at byte 32, then
// three 4-byte values make 44.
void FltGroup::write(ByteOutput& out) const {
    writeNode(out);
    out.bytes(id, 8);
    put_i16(out, relPriority);
    out.zeros(2);
    put_i32(out, flags);
    for (int16_t value : {specialEffectId1, specialEffectId2, significance}) put_i16(out, value);
    put_i8(out, layerCode);
    out.zeros(5);
    put_i32(out, loopCount);
    out.beFloat(loopDuration_sec);
    out.beFloat(lastFrameDuration_sec);
}

void FltGroup::print() const {
    Listing(printedNode())
        .id("id", id)
        .field("relPriority", relPriority)
        .hex("flags", static_cast<uint32_t>(flags))
        .field("specialEffectId1", specialEffectId1)
        .field("specialEffectId2", specialEffectId2)
        .field("significance", significance)
        .field("layerCode", int{layerCode})
        .field("loopCount", loopCount)
        .field("loopDuration_sec", loopDuration_sec)
        .field("lastFrameDuration_sec", lastFrameDuration_sec);
}

FltObject::FltObject() : FltNode(4, 28) {}

// The payload is 24 bytes, closed by two zero bytes that bring the record to 28.
void FltObject::write(ByteOutput& out) const {
    writeNode(out);
    out.bytes(id, 8);
    put_i32(out, flags);
    put_i16(out, relPriority);
    out.be16(transparency);
    for (int16_t value : {specialEffectId1, specialEffectId2, signif}) put_i16(out, value);
    out.zeros(2);
}

void FltObject::print() const {
    Listing(printedNode())
        .id("id", id)
        .hex("flags", static_cast<uint32_t>(flags))
        .field("relPriority", relPriority)
        .field("transparency", transparency)
        .field("specialEffectId1", specialEffectId1)
        .field("specialEffectId2", specialEffectId2)
        .field("signif", signif);
}

FltFace::FltFace(uint32_t faceNumber, double red, double green, double blue, int intensity,
                 int paletteEntry)
    : FltNode(5, 80) {
    face_id(faceNumber, id);
    // Red sits in the lowest byte and the top byte stays 0: (255, 128, 0) gives 0x000080ff.
    // low_byte() keeps a channel from spilling into its neighbour.
    packedColor = low_byte(blue) << 16 | low_byte(green) << 8 | low_byte(red);
    // The palette entry lies above seven bits of intensity: entry 5 at intensity 100 gives 5 * 128
    // + 100 = 740. The mask keeps a larger intensity from altering the entry.
    primColorIndex =
        static_cast<uint32_t>(paletteEntry) << 7 | (static_cast<uint32_t>(intensity) & 127u);
}

// Fields of one, two and four bytes alternate here, and the single zero byte before tmplte keeps
// the later ones at their offsets; the whole comes to 80 bytes.
void FltFace::write(ByteOutput& out) const {
    writeNode(out);
    out.bytes(id, 8);
    put_i32(out, irColorCode);
    put_i16(out, relPriority);
    put_i8(out, drawType);
    put_i8(out, texWhite);
    out.be16(colorNameIndex);
    out.be16(altColorNameIndex);
    out.zeros(1);
    put_i8(out, tmplte);
    for (int16_t value : {detTexPatternIndex, texPatternIndex, matIndex, surfMatCode, featureId})
        put_i16(out, value);
    put_i32(out, irMatCode);
    out.be16(transparency);
    out.u8(lodGenControl);
    out.u8(lineStyleIndex);
    put_i32(out, flags);
    out.u8(lightMode);
    out.zeros(7);
    out.be32(packedColor);
    out.be32(altPackedColor);
    put_i16(out, texMappingIndex);
    out.zeros(2);
    out.be32(primColorIndex);
    out.be32(altColorIndex);
    out.zeros(2);
    put_i16(out, shaderIndex);
}

// Colours and flags are shown in hexadecimal, but primColorIndex in decimal, so dividing by 128
// gives the palette entry and the remainder the intensity.
void FltFace::print() const {
    Listing(printedNode())
        .id("id", id)
        .field("irColorCode", irColorCode)
        .field("relPriority", relPriority)
        .field("drawType", int{drawType})
        .field("texWhite", int{texWhite})
        .field("colorNameIndex", colorNameIndex)
        .field("altColorNameIndex", altColorNameIndex)
        .field("tmplte", int{tmplte})
        .field("detTexPatternIndex", detTexPatternIndex)
        .field("texPatternIndex", texPatternIndex)
        .field("matIndex", matIndex)
        .field("surfMatCode", surfMatCode)
        .field("featureId", featureId)
        .field("irMatCode", irMatCode)
        .field("transparency", transparency)
        .field("lodGenControl", int{lodGenControl})
        .field("lineStyleIndex", int{lineStyleIndex})
        .hex("flags", static_cast<uint32_t>(flags))
        .field("lightMode", int{lightMode})
        .hex("packedColor", packedColor)
        .hex("altPackedColor", altPackedColor)
        .field("texMappingIndex", texMappingIndex)
        .field("primColorIndex", primColorIndex)
        .hex("altColorIndex", altColorIndex)
        .field("shaderIndex", shaderIndex);
}

// Each of the 1024 bins lends its first entry's colour to the slot of the same number, so the
// order within a bin decides which colour is kept.
FltColorPalette::FltColorPalette(const FltPaletteBuilder& builder) : FltNode(32, 4228) {
    for (size_t k = 0; k < 1024; ++k) {
        // An empty bin keeps this value, black with the top byte set.
        colors[k] = 0xFF000000u;
        if (builder.bins[k].empty()) continue;
        const FltPaletteEntry& front =
            builder.entries[static_cast<size_t>(builder.bins[k].front())];
        // The same red-lowest order as a face's packed colour, here with the top byte at FF.
        // Masking stops a negative or oversized channel from reaching the others.
        colors[k] |= (static_cast<uint32_t>(front.b) & 0xFFu) << 16 |
                     (static_cast<uint32_t>(front.g) & 0xFFu) << 8 |
                     (static_cast<uint32_t>(front.r) & 0xFFu);
    }
}

void FltColorPalette::write(ByteOutput& out) const {
    writeNode(out);
    // These 128 bytes, the 4 of the node and 1024 colours of 4 bytes make the 4228 of the
    // constructor.
    out.zeros(128);
    for (uint32_t color : colors) out.be32(color);
}

void FltColorPalette::print() const {
    std::ostringstream listed;
    for (size_t k = 0; k < 1024; ++k) {
        // The width must be set again for each colour, since the stream drops it after one value.
        listed << (k == 0 ? "" : " ") << std::hex << std::setw(8) << std::setfill('0') << colors[k];
    }
    Listing(printedNode()).field("colors", listed.str());
}

// The record itself is 8 bytes long, while paletteLength also covers the vertex records behind it:
// three of 40 bytes give 128.
FltVertexPalette::FltVertexPalette(uint32_t vertexCount, uint32_t recordLength)
    : FltNode(67, 8), paletteLength(static_cast<int32_t>(vertexCount * recordLength + 8)) {}

void FltVertexPalette::write(ByteOutput& out) const {
    writeNode(out);
    put_i32(out, paletteLength);
}

void FltVertexPalette::print() const {
    Listing(printedNode()).field("paletteLength", paletteLength);
}

// The 40 bytes are assumed by the offsets of FltVertexList, so the two have to change together.
FltColorVertex::FltColorVertex(double x, double y, double z) : FltNode(68, 40), x(x), y(y), z(z) {}

void FltColorVertex::write(ByteOutput& out) const {
    writeNode(out);
    out.be16(colorNameIndex);
    put_i16(out, flags);
    out.beDouble(x);
    out.beDouble(y);
    out.beDouble(z);
    out.be32(packedColor);
    out.be32(colorIndex);
}

void FltColorVertex::print() const {
    // The cast to 16 bits comes first, so negative flags are not sign-extended: -1 shows as
    // 0x0000ffff.
    Listing(printedNode())
        .field("colorNameIndex", colorNameIndex)
        .hex("flags", static_cast<uint16_t>(flags))
        .field("x", x)
        .field("y", y)
        .field("z", z)
        .hex("packedColor", packedColor)
        .hex("colorIndex", colorIndex);
}

// Offsets count from the start of the vertex palette record: 8 bytes for that record, then 40 per
// vertex, so vertex 2 lies at 88. This holds only if the vertices follow the palette directly, in
// index order and as FltColorVertex records.
FltVertexList::FltVertexList(int32_t i0, int32_t i1, int32_t i2)
    : FltNode(72, 16),
      offsets{8 + 40 * static_cast<uint32_t>(i0), 8 + 40 * static_cast<uint32_t>(i1),
              8 + 40 * static_cast<uint32_t>(i2)} {}

void FltVertexList::write(ByteOutput& out) const {
    writeNode(out);
    for (uint32_t offset : offsets) out.be32(offset);
}

void FltVertexList::print() const {
    // A named Listing collects the three offsets over the loop and prints them together when the
    // function ends.
    Listing listing(printedNode());
    for (uint32_t offset : offsets) listing.field("offset", offset);
}
