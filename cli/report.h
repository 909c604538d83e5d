// The --report file: one JSON line per picture, written as each picture
// finishes, so that a run cut short still leaves what it did.
#pragma once

#include "batch/retouch_file.h"

#include <cstdio>
#include <string>

namespace cli {

class Report {
public:
    Report() = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    // Opens path ("-" for standard output), replacing what it held. Returns
    // why it failed, or an empty string.
    std::string Open(const std::string& path);
    // Nothing happens while no file is open.
    void Write(const batch::RetouchRecord& record);
    // Returns why writing failed, or an empty string.
    std::string Close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace cli
