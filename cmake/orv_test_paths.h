// Paths of the sources and of a test program's data, for the test programs.
// They are found at run time from the program's own folder and a path
// relative to it that the build gives (orvSourceRel, orvTestDataRel, defined
// in a small source the build writes for each test program), so
// the compiled tests are the same in every clone and the compiler cache hits
// across folders. Each macro gives a const char* with static storage.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

inline const char* OrvTestPath(const char* relative)
{
    static std::mutex lock;
    static std::map<std::string, std::string> paths;
    std::lock_guard<std::mutex> guard(lock);
    std::string& path = paths[relative];
    if (path.empty()) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
        dir = dir.substr(0, dir.find_last_of('/'));
        path = dir + "/" + relative;
        // Fold "dir/../" steps so messages show a plain path.
        for (size_t at; (at = path.find("/../")) != std::string::npos;) {
            const size_t start = path.rfind('/', at - 1);
            if (start == std::string::npos || at == 0) break;
            path.erase(start, at + 3 - start);
        }
    }
    return path.c_str();
}

extern const char* const orvSourceRel;
extern const char* const orvTestDataRel;

#define ORV_SOURCE_DIR OrvTestPath(orvSourceRel)
#define ORV_TEST_DATA_DIR OrvTestPath(orvTestDataRel)
