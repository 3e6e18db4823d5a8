/*
 * Base behaviour of a chain element: put ignores its item, and setNext stores the pointer as
 * given.
 */
#include "cChain.h"

cChain::~cChain() = default;

void cChain::put(psv&) {}

void cChain::setNext(cChain* nextElement) { next = nextElement; }

const char* cChain::className() { return "cChain"; }
