/*
 * Loads the library on the first call and gives callers one shared object.
 */
#include "loaded_pixworks.h"

const StepLibrary& pixworks() {
    static StepLibrary library(PIXWORKS_LIBRARY);
    return library;
}
