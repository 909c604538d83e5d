// The clips of a batch: taken out of the plan, since each one uses every
// core by itself, and retouched one after the other with their progress in
// frames.
#pragma once

#include "batch/plan.h"
#include "batch/retouch_file.h"
#include "clips/clip_retouch.h"
#include "options.h"

#include <functional>
#include <vector>

namespace cli {

// Moves the groups of clips out of the plan, which keeps its pictures.
std::vector<batch::TaskGroup> TakeClipGroups(batch::Plan& plan);

clips::ClipSettings ClipSettingsOf(const Options& options);

// Retouches a group's clips by the batch's rule for a group (the first that
// reads gets the result), as records like the pictures'. progress(done,
// total) follows the frames of the clip in work.
std::vector<batch::RetouchRecord> RetouchClipGroup(const batch::TaskGroup& group, const clips::ClipSettings& settings,
                                                   const clips::ClipProgress& progress);

}  // namespace cli
