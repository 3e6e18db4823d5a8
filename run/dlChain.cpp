/*
 * Loads a step library, binds it to the handle pool and makes steps from it through exported
 * symbols. The constructor tries the candidate names in order and either ends with a usable handle
 * or throws, so the other methods can rely on one. The pool binding is counted per set_handles
 * function, and each object holds at most one use of it, which the destructor gives back.
 */
#include "dlChain.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "err.h"
#include "pool_binding.h"

namespace {

// The directory of the running program, read once per process.
const std::string& program_directory() {
    static const std::string directory = [] {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        // When the link cannot be read the result is empty, and library_candidates then leaves the
        // program's directory out.
        return error ? std::string() : self.parent_path().string();
    }();
    return directory;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file names to try for a library name, in order.
std::vector<std::string> library_candidates(const std::string& name) {
    // For "step.dll" and a program in /opt/run the order is "step.dll", "libstep.so",
    // "/opt/run/step.dll", "/opt/run/libstep.so".
    std::vector<std::string> names{name};
    if (ends_with(name, ".dll")) {
        std::string::size_type slash = name.rfind('/');
        std::string directory =
            slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        std::string base = name.substr(directory.size(), name.size() - directory.size() - 4);
        names.push_back(directory + "lib" + base + ".so");
    }
    if (name.find('/') == std::string::npos) {
        const std::string& directory = program_directory();
        if (!directory.empty()) {
            // The count is fixed beforehand because the loop appends to the list it reads.
            std::size_t plain = names.size();
            for (std::size_t i = 0; i < plain; ++i) names.push_back(directory + "/" + names[i]);
        }
    }
    return names;
}

}  // namespace

dlChain::dlChain(const std::string& fileName) : name(fileName) {
    if (fileName.empty()) {
        // A null file name makes dlopen return a handle to the running program.
        handle = dlopen(nullptr, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            err("%s",
                ("dlChain handle ==0 [the program itself]: " + std::string(reason ? reason : ""))
                    .c_str());
        }
        return;
    }
    const std::vector<std::string> candidates = library_candidates(fileName);
    std::vector<std::string> reasons;
    for (const std::string& candidate : candidates) {
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a step;
        // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later.
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) return;
        // Has to be read before the next dlopen, which may replace the text.
        const char* text = dlerror();
        reasons.emplace_back(text ? text : "");
    }
    // Prefer the reason of a file that exists over "no such file"; the files
    // are looked at only when no candidate loaded.
    std::string reason;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (reason.empty() || access(candidates[i].c_str(), F_OK) == 0) reason = reasons[i];
    }
    err("%s", ("dlChain handle ==0 [" + fileName + "]: " + reason).c_str());
}

dlChain::~dlChain() {
    // Must precede dlclose: a library loaded later could have its set_handles at the same address,
    // and a leftover entry would make its binding be skipped.
    if (boundTo != nullptr) release_pool_binding(boundTo);
    if (handle != nullptr) dlclose(handle);
}

void dlChain::sethandle(HandlePool* pool) {
    auto setHandles = reinterpret_cast<SetHandlesFunction>(dlsym(handle, "set_handles"));
    if (setHandles == nullptr) {
        err("%s",
            (" SetHandle DLL error!!!! [" +
             (name.empty() ? std::string("the program itself") : name) + "] exports no set_handles")
                .c_str());
    }
    // On a repeated call the earlier use is given back first, so the single release in the
    // destructor still balances.
    if (boundTo != nullptr) release_pool_binding(boundTo);
    acquire_pool_binding(setHandles, pool);
    boundTo = setHandles;
}

cChain* dlChain::create(const std::string& stepName) {
    using Factory = cChain* (*)();
    std::string symbol = "create_" + stepName;
    auto factory = reinterpret_cast<Factory>(dlsym(handle, symbol.c_str()));
    // A missing export is not an error here; the caller gets null and decides.
    if (factory == nullptr) return nullptr;
    return factory();
}
