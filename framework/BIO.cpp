/*
 * Default stream operations that transfer nothing; read leaves the buffer as it was.
 */
#include "BIO.h"

void BIO::write(const void*, int) {}

void BIO::read(void*, int) {}

BIO::~BIO() = default;
