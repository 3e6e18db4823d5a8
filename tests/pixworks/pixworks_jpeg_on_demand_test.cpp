// libjpeg is no load-time dependency of the step library: loading it and
// making its JPEG steps opens nothing; the first JPEG read or written does
// (the steps' own tests read and write JPEG files through the library).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "step_harness.h"

namespace {

bool jpeg_library_loaded() {
    void* handle = dlopen(JPEG_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

TEST(PixworksJpeg, LoadingTheLibraryAndMakingItsJpegStepsOpensNoLibjpeg) {
    ASSERT_FALSE(jpeg_library_loaded()) << "the test program itself loaded " JPEG_LIBRARY_NAME;
    StepLibrary library(PIXWORKS_LIBRARY);
    for (const char* name : {"cjreadf", "cjread", "cjwrite", "cply"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(library.create(name), nullptr);
    }
    EXPECT_FALSE(jpeg_library_loaded());
}

}  // namespace
