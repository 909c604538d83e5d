// The faces argument of velumo.retouch, retouch_file and distributed:
// None or False for the default retouch, True to find the faces, or boxes
// (x, y, w, h) that skip the search; and the warning that no face was
// found.
#pragma once

#include "faces/face_box.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

namespace pyvelumo {

struct FaceRequest {
    bool on = false;
    // Given boxes; found in the picture when none.
    std::optional<std::vector<faces::FaceBox>> boxes;
};

// TypeError for anything else than the forms above or boxes that are not
// four integers each; ValueError for more than faces::kMaxFaces boxes or
// one without area.
FaceRequest CheckedFaces(const pybind11::handle& faces);

// The boxes as a list of (x, y, w, h) tuples.
pybind11::list BoxList(const std::vector<faces::FaceBox>& boxes);

// Adds velumo.NoFaceFound, a UserWarning.
void RegisterNoFaceWarning(pybind11::module_& module);

// Warns the caller that the picture held no face and was kept as it was.
void WarnNoFace();

}  // namespace pyvelumo
