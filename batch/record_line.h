// A picture's record as one line of JSON, as a report file holds it and as
// the bindings hand it over.
#pragma once

#include "batch/retouch_file.h"

#include <string>

namespace batch {

// "retouched", "skipped" or "failed".
const char* OutcomeName(Outcome outcome);

// The record without the line end:
// {"input":...,"result":...,"outcome":...,"reason":...,"megapixels":...,"seconds":...},
// and for a clip ,"frames":N before the brace; megapixels with 6 decimals, seconds with 3, texts as Escaped writes them
// (see escaped_text.h), so a path can be recovered exactly; a face-aware
// retouch adds "faces":[[x,y,w,h],...], the boxes that give its bytes again.
std::string ReportLine(const RetouchRecord& record);

}  // namespace batch
