#pragma once

#include <dirent.h>

// The number of threads of this process (entries of /proc/self/task); -1
// when it cannot be read.
inline int threadCount() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}
