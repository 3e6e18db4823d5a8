/*
 * Holds a sequence of handles, each of which must hold a struct, because the elements are read
 * through rNs. dup and reinit fill a fresh struct per element with cNameSpace::dup, so the new
 * elements share no values with their source or with each other.
 */
#include "cNameSpaceArray.h"

#include "RecordReader.h"
#include "RecordWriter.h"
#include "cNameSpace.h"

void cNameSpaceArray::dup(const cNameSpaceArray& source) {
    if (&source == this) return;
    // Built aside, so a source that lives inside one of the elements stays alive meanwhile.
    cNameSpaceArray copy;
    copy.reserve(source.size());
    for (const psv& element : source) {
        const cNameSpace& original = element.rNs();
        psv fresh;
        fresh.init(Struct);
        fresh.rNs().dup(original);
        copy.push_back(std::move(fresh));
    }
    swap(copy);
}

void cNameSpaceArray::reinit(const cNameSpace& prototype, int count) {
    // The prototype may live inside this array, where clear would destroy it; the copy keeps its
    // values alive.
    cNameSpace pattern(prototype);
    clear();
    for (int i = 0; i < count; ++i) {
        psv fresh;
        fresh.init(Struct);
        fresh.rNs().dup(pattern);
        push_back(std::move(fresh));
    }
}

// Two empty structs give 8 + 2 * 16 = 40 bytes.
int64_t cNameSpaceArray::calcStoreSize() const {
    int64_t size = 8;
    for (const psv& element : *this) size += element.rNs().calcStoreSize();
    return size;
}

void cNameSpaceArray::write(BIO* bio) const { RecordWriter(bio).writeStructArray(*this); }

void cNameSpaceArray::read(BIO* bio) { RecordReader(bio).readStructArray(*this); }
