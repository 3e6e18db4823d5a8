// A stand-in step library: its own copy of the handle functions, reached only
// through exported functions, as run reaches a loaded library's.
#include <cstdint>

#include "handles.h"

extern "C" __attribute__((visibility("default"))) uint32_t module_alloc_handle() {
    return allocHandle();
}

extern "C" __attribute__((visibility("default"))) void module_set_array(uint32_t number,
                                                                        void* array) {
    setPhA(number, array);
}
