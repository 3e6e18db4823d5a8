#pragma once

#include <string>

#include "pool_binding.h"

class cChain;
struct HandlePool;

// One loaded step library (or the program itself for the empty name). The
// library stays loaded until the object is destroyed; steps made by it must be
// destroyed first. The only place of `run` that calls dlopen and dlsym.
//
// A name without '/' is tried as given (the loader's search path), then in the
// directory of the running program; a name ending in ".dll" is also tried as
// "lib" + stem + ".so" in both places.
class dlChain {
public:
    // Throws "dlChain handle ==0 [name]: <reason>" when no candidate loads.
    explicit dlChain(const std::string& fileName);
    ~dlChain();
    dlChain(const dlChain&) = delete;
    dlChain& operator=(const dlChain&) = delete;

    // Binds the library's handle functions to the pool through its
    // "set_handles" (once per loaded library, see pool_binding.h). A library
    // without it cannot share the pool: " SetHandle DLL error!!!!" with its
    // name is thrown.
    void sethandle(HandlePool* pool);

    // Calls the library's "create_" + stepName; null when it has no such export.
    cChain* create(const std::string& stepName);

    const std::string& fileName() const { return name; }

private:
    void* handle = nullptr;
    std::string name;
    SetHandlesFunction boundTo = nullptr;
};
