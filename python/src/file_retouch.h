// Picture files through the batch layer that the command line uses too: its
// plan and its one-file retouch, with records as the command line's
// --report writes them. Paths cross as bytes, exactly as the file system
// names them; one that holds a NUL byte raises ValueError.
#pragma once

#include <pybind11/pybind11.h>

namespace pyvelumo {

// Adds to the module:
//   checked_settings(smooth, whiten, method, format, quality,
//                    png_compression, force, faces=None) -> dict
//       the settings of a batch, checked; ValueError names what is wrong.
//       faces as velumo.retouch takes it (face_request.h).
//   plan_batch(inputs, output, recursive, settings) -> (groups, records, settings)
//       groups: lists of (input, result) byte paths that share one result,
//       usually one each; records: report lines of the inputs refused or
//       skipped while planning; settings with the results' format decided.
//       ValueError for bad usage.
//   remove_leftovers(groups) -> byte paths
//       removes from the folders of the planned groups' results the
//       temporary files of writers that were stopped (none that a live
//       writer holds) and returns their paths, as the command line does
//       before it writes.
//   retouch_planned(group, settings, reuse_buffers) -> report lines
//       one planned group, without the interpreter lock: its inputs in
//       order until one reads as a picture, which gets the result.
//   failed_record(input, result, reason) -> report line of a failure.
//   escaped(text) -> str
//       text (bytes) as lines meant for a person show it, with the
//       escapes of the report's JSON: no control character is left.
void DefineFileRetouch(pybind11::module_& module);

}  // namespace pyvelumo
