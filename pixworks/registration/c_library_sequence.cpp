#include "c_library_sequence.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The additive feedback generator behind rand() with a 128-byte state: 31
// words, the front index three ahead of the rear one, the first word of the
// state saved by setstate holding rear * kTypes + kType.
constexpr int kType = 3;
constexpr int kTypes = 5;
constexpr int kDegree = 31;
constexpr int kSeparation = 3;

// The library's state as setstate leaves it when switched away from.
struct HeldState {
    int32_t* words;  // position word, then the 31 state words
    int rear;
};

// A valid state for the library to use while its own one is advanced here.
char* standIn() {
    alignas(int32_t) static char state[128];
    static random_data data;
    static const bool made = [] {
        initstate_r(1, state, sizeof state, &data);
        return true;
    }();
    (void)made;
    return state;
}

// Switches the library to the stand-in; false, switched back, when its own
// state is not the 128-byte kind.
bool takeState(HeldState& held) {
    held.words = reinterpret_cast<int32_t*>(setstate(standIn()));
    if (held.words[0] % kTypes != kType) {
        setstate(reinterpret_cast<char*>(held.words));
        return false;
    }
    held.rear = held.words[0] / kTypes;
    return true;
}

// Advances the held state by count values into out; switches the library
// back to it. The words are taken oldest first into a line, where each new
// value is the sum of the ones kDegree and kSeparation places before it;
// a block of values at a time, the last kDegree carried to the front.
void advance(HeldState& held, int* out, size_t count) {
    constexpr size_t kBlock = 1024;
    uint32_t* s = reinterpret_cast<uint32_t*>(held.words + 1);
    const int rear = held.rear;
    const int front = (rear + kSeparation) % kDegree;
    uint32_t line[kDegree + kBlock];
    for (int k = 0; k < kDegree; ++k) line[k] = s[(front + k) % kDegree];
    static_assert(kSeparation == 3, "three values in registers");
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kBlock, count - done);
        int* const to = out + done;
        // The three newest values stay in registers: read back from the
        // line, each would wait on a store still under way.
        uint32_t v0 = line[kDegree - 3], v1 = line[kDegree - 2], v2 = line[kDegree - 1];
        size_t i = 0;
        for (; i + kSeparation <= n; i += kSeparation) {
            v0 += line[i];
            v1 += line[i + 1];
            v2 += line[i + 2];
            line[kDegree + i] = v0;
            line[kDegree + i + 1] = v1;
            line[kDegree + i + 2] = v2;
            to[i] = static_cast<int>(v0 >> 1);
            to[i + 1] = static_cast<int>(v1 >> 1);
            to[i + 2] = static_cast<int>(v2 >> 1);
        }
        for (; i < n; ++i) {
            line[kDegree + i] = line[i] + line[kDegree - kSeparation + i];
            to[i] = static_cast<int>(line[kDegree + i] >> 1);
        }
        std::memmove(line, line + n, sizeof(uint32_t) * kDegree);
        done += n;
    }
    // The newest kDegree values, oldest at the new front.
    const int newFront = static_cast<int>((front + count) % kDegree);
    for (int k = 0; k < kDegree; ++k) s[(newFront + k) % kDegree] = line[k];
    held.words[0] = static_cast<int32_t>((rear + count) % kDegree) * kTypes + kType;
    setstate(reinterpret_cast<char*>(held.words));
}

// Whether the value advance() would give next is what rand() gives; that
// rand() call's value goes to first.
bool advanceMatchesLibrary(int& first) {
    HeldState held;
    if (!takeState(held)) {
        first = std::rand();
        return false;
    }
    uint32_t copy[kDegree];
    std::memcpy(copy, held.words + 1, sizeof copy);
    const int rear = held.rear;
    setstate(reinterpret_cast<char*>(held.words));
    copy[(rear + kSeparation) % kDegree] += copy[rear];
    const int predicted = static_cast<int>(copy[(rear + kSeparation) % kDegree] >> 1);
    first = std::rand();
    return predicted == first;
}

}  // namespace

void drawFromCLibrary(int* out, size_t count) {
    if (count == 0) return;
    static std::mutex lock;
    static bool confirmed = false;
    std::lock_guard<std::mutex> hold(lock);
    size_t k = 0;
    if (!confirmed) {
        confirmed = advanceMatchesLibrary(out[0]);
        k = 1;
    }
    HeldState held;
    if (confirmed && takeState(held)) {
        advance(held, out + k, count - k);
        return;
    }
    for (; k < count; ++k) out[k] = std::rand();
}
