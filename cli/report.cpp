#include "report.h"

#include "batch/record_line.h"
#include "imaging/file_io.h"

#include <cerrno>

namespace cli {

Report::~Report() { Close(); }

std::string Report::Open(const std::string& path) {
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    return file_ == nullptr ? imaging::ReasonOf(errno) : std::string();
}

void Report::Write(const batch::RetouchRecord& record) {
    if (file_ == nullptr) return;
    const std::string line = batch::ReportLine(record) + '\n';
    if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) failed_ = true;
}

std::string Report::Close() {
    if (file_ == nullptr) return {};
    // Standard output is only flushed, since it belongs to the whole process.
    const int error = file_ == stdout ? std::fflush(file_) : std::fclose(file_);
    // Makes the destructor's Close do nothing after an explicit one.
    file_ = nullptr;
    return error != 0 || failed_ ? std::string("cannot write the report") : std::string();
}

}  // namespace cli
