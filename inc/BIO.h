#pragma once

// Abstract byte stream under the record format. write sends count bytes; read
// delivers exactly count bytes into data or throws a text, never fewer.
// The base class does nothing in either.
class BIO {
public:
    virtual void write(const void* data, int count);
    virtual void read(void* data, int count);
    virtual ~BIO();
};
