/*
 * Writes and reads items as records, replacing a pixel handle by the pixels it stands for.
 * record_form first decides how an item is to be written: as it is, without its handle, or with
 * the array lent to a data member; write_record then follows that form. Both read_record functions
 * drop any handle they find, since a number means something only in the pool that gave it out.
 */
#include "item_record.h"

#include <string>

#include "RecordReader.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "handles.h"
#include "psv.h"
#include "trace_line.h"

namespace {

// Lends the block of `source` to `target`, an empty array, for as long as the
// guard lives; `target` is empty again afterwards, so it never frees the block.
class BorrowedBlock {
public:
    BorrowedBlock(cArray& target, const cArray& source) : target(target) {
        target.type = source.type;
        target.dx = source.dx;
        target.dy = source.dy;
        target.dz = source.dz;
        target.data = source.data;
    }
    ~BorrowedBlock() {
        target.data = nullptr;
        target.type = Empty;
        target.dx = target.dy = target.dz = 1;
    }
    BorrowedBlock(const BorrowedBlock&) = delete;
    BorrowedBlock& operator=(const BorrowedBlock&) = delete;

private:
    cArray& target;
};

}  // namespace

RecordForm record_form(const psv& item, const char* step) {
    RecordForm form;
    const psv* handle = item.rNs().lookup("handle");
    if (eventType(item) != CT_DATA || handle == nullptr || handle->type() != Int) return form;
    // The pixels will be added under this name, so it must be free.
    if (item.rNs().lookup("data") != nullptr) throw "[data] already found";
    form.dropHandle = true;
    // A null array is only traced, but getPhA throws when the number is not allocated or no pool
    // is bound.
    form.pixels = getPhA(static_cast<uint32_t>(handle->rInt()));
    if (form.pixels == nullptr) {
        trace_line(std::string(step) + ": handle " + std::to_string(handle->rInt()) +
                       " holds no CPU pixel array; the item is written without pixels",
                   "err");
    }
    return form;
}

// The array in form.pixels is borrowed, not copied, so it must stay alive and unchanged until this
// returns.
void write_record(BIO& out, const psv& item, const RecordForm& form) {
    if (!form.dropHandle) {
        item.write(&out);
        return;
    }
    psv record;
    record.init(Struct);
    record.rNs() = item.rNs();  // shares the member values, copies no pixel
    // This changes only the record's own map; item keeps its handle.
    record.remove("handle", false);
    if (form.pixels == nullptr) {
        record.write(&out);
        return;
    }
    record.declare("data", cArray(), true);
    // Declared after record and so destroyed before it, even when the write throws: the array is
    // empty again by the time record frees it, and the block is not freed twice.
    BorrowedBlock lent(record["data"].rCa(), *form.pixels);
    record.write(&out);
}

void read_record(BIO& in, psv& item) {
    item.read(&in);
    item.remove("handle", false);
}

bool read_record(BIO& in, psv& item, const psv& frame, cArray* into) {
    item.init(Struct);
    bool filled = RecordReader(&in).readStruct(item.rNs(), "data", frame, into);
    item.remove("handle", false);
    return filled;
}
