#include "face_request.h"

#include "levels.h"

namespace py = pybind11;

namespace pyvelumo {
namespace {

PyObject* gNoFaceFound = nullptr;

faces::FaceBox CheckedBox(const py::handle& item) {
    if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) || py::len(item) != 4) {
        throw py::type_error("each face box must be (x, y, w, h), got " + std::string(py::repr(item)));
    }
    const auto box = py::reinterpret_borrow<py::sequence>(item);
    const auto value = [&](int i, const char* name) { return CheckedInteger(box[i], name); };
    return faces::FaceBox{value(0, "a face box's x"), value(1, "a face box's y"), value(2, "a face box's w"),
                          value(3, "a face box's h")};
}

}  // namespace

FaceRequest CheckedFaces(const py::handle& faces) {
    if (faces.is_none()) return {};
    if (py::isinstance<py::bool_>(faces)) return FaceRequest{faces.cast<bool>(), std::nullopt};
    if (!py::isinstance<py::sequence>(faces) || py::isinstance<py::str>(faces)) {
        throw py::type_error("faces must be None, True, False or a list of (x, y, w, h), got " +
                             std::string(py::repr(faces)));
    }
    std::vector<faces::FaceBox> boxes;
    for (const py::handle item : py::reinterpret_borrow<py::sequence>(faces)) boxes.push_back(CheckedBox(item));
    if (boxes.size() > std::size_t{faces::kMaxFaces}) {
        throw py::value_error("faces holds " + std::to_string(boxes.size()) + " boxes, more than " +
                              std::to_string(faces::kMaxFaces));
    }
    return FaceRequest{true, std::move(boxes)};
}

py::list BoxList(const std::vector<faces::FaceBox>& boxes) {
    py::list list;
    for (const faces::FaceBox& box : boxes) list.append(py::make_tuple(box.x, box.y, box.width, box.height));
    return list;
}

void RegisterNoFaceWarning(py::module_& module) {
    gNoFaceFound = PyErr_NewExceptionWithDoc(
        "velumo.NoFaceFound", "A face-aware retouch found no face: the picture was kept as it was.",
        PyExc_UserWarning, nullptr);
    module.attr("NoFaceFound") = py::handle(gNoFaceFound);
}

void WarnNoFace() {
    if (PyErr_WarnEx(gNoFaceFound, "no face found; the input's pixels were kept", 1) != 0) {
        throw py::error_already_set();
    }
}

}  // namespace pyvelumo
