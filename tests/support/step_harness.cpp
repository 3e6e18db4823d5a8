/*
 * Loads a step library, runs one of its steps and records the output, all on a single handle pool.
 * StepLibrary hands the pool to the library before a step can be made, StepUnderTest links a new
 * step to a Collector, and TestFrame takes its handles from the same pool, so pixels written by
 * the test are what the step finds under the handle and what the Collector can copy.
 */
#include "step_harness.h"

#include <dlfcn.h>

#include <stdexcept>

#include "cNameSpace.h"
#include "event_type.h"
#include "handles.h"

HandlePool* harness_pool() {
    // Made once, and bound to this program's handle functions before a caller can see it.
    static HandlePool* pool = [] {
        HandlePool* made = init_handles();
        set_handles(made);
        return made;
    }();
    return pool;
}

StepLibrary::StepLibrary(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (reason ? reason : ""));
    }
    using SetHandles = void (*)(HandlePool*);
    auto setHandles = reinterpret_cast<SetHandles>(symbol("set_handles"));
    if (setHandles == nullptr) {
        dlclose(handle);
        throw std::runtime_error(path + " exports no set_handles");
    }
    setHandles(harness_pool());
}

StepLibrary::~StepLibrary() { dlclose(handle); }

void* StepLibrary::symbol(const std::string& name) const { return dlsym(handle, name.c_str()); }

std::unique_ptr<cChain> StepLibrary::create(const std::string& stepName) const {
    using Factory = cChain* (*)();
    auto factory = reinterpret_cast<Factory>(symbol("create_" + stepName));
    if (factory == nullptr) throw std::runtime_error("no create_" + stepName);
    return std::unique_ptr<cChain>(factory());
}

namespace {

std::string type_text(const StepLibrary& library, const std::string& symbolName) {
    using TypeText = const char* (*)();
    auto function = reinterpret_cast<TypeText>(library.symbol(symbolName));
    if (function == nullptr) throw std::runtime_error("no " + symbolName);
    // The pointer belongs to the library; the returned string is a copy that outlives its
    // unloading.
    return function();
}

}  // namespace

std::string StepLibrary::typeIn(const std::string& stepName) const { return type_text(*this, "getTypeIn" + stepName); }

std::string StepLibrary::typeOut(const std::string& stepName) const {
    return type_text(*this, "getTypeOut" + stepName);
}

psv make_data(uint32_t handle) {
    psv item = make_item(CT_DATA);
    // Stored as a signed int and cast back in Collector::put, so handles above 2147483647 travel
    // as negative numbers.
    item.declare("handle", static_cast<int>(handle), true);
    return item;
}

int event_type(const psv& item) {
    psv value;
    if (item.type() != Struct || !item.find("eventType", value) || value.type() != Int) return 0;
    return value.rInt();
}

void Collector::put(psv& item) {
    // Runs before the record is made: a throw leaves the item unrecorded, and a change to the item
    // is recorded.
    if (onItem) onItem(item);
    PassedItem record;
    record.eventType = event_type(item);
    record.item.init(Struct);
    record.item.rNs().dup(item.rNs());
    psv handleValue;
    if (item.find("handle", handleValue) && handleValue.type() == Int) {
        record.handle = static_cast<uint32_t>(handleValue.rInt());
        try {
            const cArray* pixels = getPhA(record.handle);
            if (pixels != nullptr) {
                record.hasPixels = true;
                record.pixels = *pixels;
            }
        } catch (const char*) {
            // A handle the pool does not know carries no pixels.
        }
    }
    passed.push_back(std::move(record));
}

// The pointers lead into the deque, whose push_back leaves elements in place; clearing it makes
// them invalid.
std::vector<const PassedItem*> Collector::ofType(int eventType) const {
    std::vector<const PassedItem*> found;
    for (const PassedItem& record : passed) {
        if (record.eventType == eventType) found.push_back(&record);
    }
    return found;
}

int Collector::count(int eventType) const { return static_cast<int>(ofType(eventType).size()); }

StepUnderTest::StepUnderTest(const StepLibrary& library, const std::string& stepName)
    : step(library.create(stepName)) {
    step->setNext(&out);
}

// The comma operator makes the pool exist and be bound before CTexture::make runs.
TestFrame::TestFrame(eMode mode, int width, int height)
    : texture((harness_pool(), CTexture::make(mode, width, height))) {
    if (!texture) throw std::runtime_error("TestFrame: format without CPU layout");
}

TestFrame::TestFrame(eType element, int rowElements, int height)
    : texture((harness_pool(), CTexture::make(fmt::u_1x16, 1, 1))) {
    // The 1 x 1 texture only supplies a handle; its array is deleted and replaced by one of the
    // wanted shape.
    delete getPhA(texture->handle);
    setPhA(texture->handle, new cArray(element, rowElements, height, 1));
}

cArray& TestFrame::pixels() const {
    // Looked up on each call, since a step may have exchanged the array; a reference from an
    // earlier call may then be stale.
    cArray* array = getPhA(texture->handle);
    if (array == nullptr) throw std::runtime_error("TestFrame: handle holds no pixels");
    return *array;
}
