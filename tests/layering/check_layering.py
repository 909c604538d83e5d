#!/usr/bin/env python3
"""The floors of the source tree: library, then imaging, the video frames
module and the face module, batch, then the front ends. No file outside a
front end includes one of its headers, by any path, and no target outside
it puts its folder on an include path, compiles its sources or links a
library it defines. A front end's own tests, and the demo's packaging, are
the exceptions. Below the front ends, the library stands alone, imaging,
the video frames module and the face module on it, batch on the library,
imaging and the face module, and the clips floor (video files) on the
library, imaging and the frames module: a floor includes only from those it
stands on. The library's inside (library/src)
is guarded alike: only the library, the tests, the fuzz targets and the
benchmarks reach it, also by paths relative to it (which its build puts on
the include path of the library and of the targets that expose it), and
only they link a target that puts it on an include path.

Usage: check_layering.py ROOT     checks the tree at ROOT
       check_layering.py --self-test   plants every kind of reach in a
                                        scratch tree and expects each found
"""

import os
import re
import sys
import tempfile

# Each front end, with the folders beside it that may reach it.
FIXED_FRONT_ENDS = {
    "app": ["tests/app", "tests/core", "tests/win32", "packaging",
            # The command line's tests compare its results with the demo
            # window's and share the demo tests' picture helpers.
            "tests/cli"],
    "cli": ["tests/cli"],
    "gimp": ["tests/gimp"],
    "python": ["tests/python"],
    "web": ["tests/web"],
}
# The library's inside, with the folders that may reach it; its build puts
# it on include paths, so an include relative to it reaches it too.
LIBRARY_INSIDE = {"library/src": ["library", "tests", "fuzz", "bench"]}
# The floors below the front ends, each with the floors it stands on: a
# floor reaches no front end, as no folder outside one does, and no floor
# but those. The video frames module stands on the library alone, so that
# every front end that takes video can use it; so does the face module.
FLOORS = {
    "library": [],
    "imaging": ["library"],
    "frames": ["library"],
    "faces": ["library"],
    "batch": ["library", "imaging", "faces"],
    # Video files: read and written with libav, converted by the video
    # frames module, named by imaging's safe writing.
    "clips": ["library", "imaging", "frames"],
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inl", ".mm")
SKIPPED_FOLDERS = {".git", "build", "node_modules", "__pycache__"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
TARGET_DEFINITION = re.compile(r"\b(?:add_library|add_executable|qt_add_executable|"
                               r"pybind11_add_module)\s*\(\s*([A-Za-z0-9_.+-]+)", re.IGNORECASE)
PATH_COMMANDS = ("include_directories", "target_include_directories", "add_library",
                 "add_executable", "qt_add_executable", "pybind11_add_module", "target_sources")
LINK_COMMANDS = ("target_link_libraries", "link_libraries")


def front_ends(root):
    """Each front end's folder, relative to root, with the folders that may
    reach it; every folder below video/ is a front end of its own. The
    library's inside is guarded as a front end is."""
    ends = {**FIXED_FRONT_ENDS, **LIBRARY_INSIDE}
    video = os.path.join(root, "video")
    if os.path.isdir(video):
        for host in sorted(os.listdir(video)):
            if os.path.isdir(os.path.join(video, host)):
                ends[f"video/{host}"] = [f"tests/video/{host}"]
    return ends


def files_below(root, accept):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(name for name in subfolders
                               if name not in SKIPPED_FOLDERS and not name.startswith("build-"))
        for name in sorted(names):
            if accept(name):
                yield os.path.relpath(os.path.join(folder, name), root)


def inside(path, folder):
    return path == folder or path.startswith(folder + "/")


def may_reach(path, front_end, allowed):
    return any(inside(path, folder) for folder in [front_end, *allowed])


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
        return file.read()


def relative_in_tree(root, absolute):
    path = os.path.relpath(os.path.normpath(absolute), root)
    return None if path.startswith("..") else path


def owner(path, ends):
    """The front end whose folder holds path, or None."""
    return next((end for end in ends if inside(path, end)), None)


def includes_into(root, sources, folders):
    """(including file, included name, folder) for every include that
    resolves into one of the folders: by a path from the including file,
    from the root or from the library's inside, or by a bare name that only
    one of the folders holds."""
    holders = {}
    for path in sources:
        holders.setdefault(os.path.basename(path), set()).add(path)
    found = []
    for path in sources:
        for included in INCLUDE.findall(read(root, path)):
            candidates = [os.path.join(root, os.path.dirname(path), included),
                          os.path.join(root, included),
                          *(os.path.join(root, inside_folder, included) for inside_folder in LIBRARY_INSIDE)]
            targets = [relative_in_tree(root, c) for c in candidates if os.path.isfile(c)]
            if not targets and "/" not in included:
                owners = {owner(holder, folders) for holder in holders.get(included, ())}
                targets = sorted(holders[included]) if len(owners) == 1 and None not in owners else []
            reached = {owner(target, folders) for target in targets if target} - {None}
            found.extend((path, included, folder) for folder in sorted(reached))
    return found


def include_reaches(root, sources, ends):
    """Includes that resolve into a front end from outside it."""
    return [f"{path}: includes {included} from {end}/"
            for path, included, end in includes_into(root, sources, ends)
            if not may_reach(path, end, ends[end])]


def floor_reaches(root, sources):
    """Includes from a floor into a floor that it does not stand on."""
    found = []
    for path, included, floor in includes_into(root, sources, FLOORS):
        below = owner(path, FLOORS)
        if below is not None and floor != below and floor not in FLOORS[below]:
            found.append(f"{path}: includes {included} from {floor}/, which {below}/ does not stand on")
    return found


def commands(text, names):
    """(name, arguments) of every call of the named CMake commands."""
    text = re.sub(r"#[^\n]*", "", text)
    pattern = re.compile(r"\b(" + "|".join(names) + r")\s*\(", re.IGNORECASE)
    for match in pattern.finditer(text):
        depth, at = 1, match.end()
        while at < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        yield match.group(1).lower(), text[match.end():at - 1]


def expanded(word, root, folder):
    for variable in ("PROJECT_SOURCE_DIR", "CMAKE_SOURCE_DIR", "Tessivane_SOURCE_DIR"):
        word = word.replace("${%s}" % variable, root)
    for variable in ("CMAKE_CURRENT_SOURCE_DIR", "CMAKE_CURRENT_LIST_DIR"):
        word = word.replace("${%s}" % variable, folder)
    return word if os.path.isabs(word) else os.path.join(folder, word)


def include_exposers(root, cmake_files, ends):
    """Targets that put a guarded folder on their include paths, with that
    folder: linking one reaches the folder as much as including from it."""
    exposed = {}
    for path in cmake_files:
        folder = os.path.join(root, os.path.dirname(path))
        for _, arguments in commands(read(root, path), ("target_include_directories",)):
            words = arguments.split()
            for word in words[1:]:
                target = relative_in_tree(root, expanded(word.strip('"'), root, folder))
                for end, allowed in ends.items():
                    if target and inside(target, end) and may_reach(path, end, allowed):
                        exposed[words[0]] = end
    return exposed


def cmake_reaches(root, cmake_files, ends):
    """Targets outside a front end that take its folder as an include path
    or a source, or link a library that it defines or that exposes it."""
    defined = include_exposers(root, cmake_files, ends)
    for path in cmake_files:
        for end in ends:
            if inside(path, end):
                for target in TARGET_DEFINITION.findall(read(root, path)):
                    defined[target] = end
    found = []
    for path in cmake_files:
        folder = os.path.join(root, os.path.dirname(path))
        text = read(root, path)
        for command, arguments in commands(text, PATH_COMMANDS):
            for word in re.findall(r'"([^"]*)"|(\S+)', arguments):
                word = word[0] or word[1]
                if "$" in word.replace("${", ""):
                    continue
                target = relative_in_tree(root, expanded(word, root, folder))
                for end, allowed in ends.items():
                    if target and inside(target, end) and not may_reach(path, end, allowed):
                        found.append(f"{path}: {command} takes {word} from {end}/")
        for command, arguments in commands(text, LINK_COMMANDS):
            linked = arguments.split()
            for word in linked[1:] if command == "target_link_libraries" else linked:
                end = defined.get(word)
                if end and not may_reach(path, end, ends[end]):
                    found.append(f"{path}: {command} links {word} of {end}/")
    return found


def reaches(root):
    ends = front_ends(root)
    sources = list(files_below(root, lambda name: name.endswith(SOURCE_SUFFIXES)))
    cmake_files = list(files_below(root, lambda name: name == "CMakeLists.txt" or name.endswith(".cmake")))
    return (include_reaches(root, sources, ends) + floor_reaches(root, sources) +
            cmake_reaches(root, cmake_files, ends))


# A tree with one reach of every kind, and uses that are allowed.
PLANTED = {
    "cli/options.h": "",
    "cli/CMakeLists.txt": "add_library(velumo_cli_core STATIC options.cpp)\n",
    "cli/options.cpp": '#include "options.h"\n',
    "app/qt/main_window.h": "",
    "app/CMakeLists.txt": "add_library(tessivane_qt STATIC qt/main_window.cpp)\n",
    "imaging/picture.h": "",
    "batch/plan.h": "",
    "python/src/by_root.cpp": '#include "cli/options.h"\n#include "imaging/picture.h"\n',
    "python/src/by_bare_name.cpp": '#include "options.h"\n',
    "python/src/by_relative_path.cpp": '#include "../../cli/options.h"\n#include "batch/plan.h"\n',
    "imaging/reaching_the_demo.cpp": '#include "app/qt/main_window.h"\n',
    "python/CMakeLists.txt": "target_include_directories(m PRIVATE ${PROJECT_SOURCE_DIR}/cli)\n"
                             "target_link_libraries(m PRIVATE\n  velumo_cli_core)\n",
    "bench/CMakeLists.txt": "add_executable(floor ${CMAKE_CURRENT_SOURCE_DIR}/../cli/options.cpp)\n"
                            "# target_link_libraries(x velumo_cli_core) in a comment\n",
    "tests/cli/CMakeLists.txt": "target_link_libraries(t PRIVATE velumo_cli_core tessivane_qt)\n",
    "tests/cli/t.cpp": '#include "options.h"\n#include "app/qt/main_window.h"\n',
    "packaging/CMakeLists.txt": "target_link_libraries(icon PRIVATE tessivane_qt)\n",
    # The library's inside, reached from front ends and from the batch in
    # every way, and used where it may be.
    "library/src/retouch.h": "",
    "library/src/fast/band_pool.h": '#include "../retouch.h"\n',
    "library/CMakeLists.txt": "add_library(velumo_internal INTERFACE)\n"
                              "target_include_directories(velumo_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)\n",
    "batch/through_the_include_path.cpp": '#include "fast/band_pool.h"\n',
    "video/obs/by_a_relative_path.cpp": '#include "../../library/src/retouch.h"\n',
    "python/src/inside_by_bare_name.cpp": '#include "retouch.h"\n',
    "web/wasm/from_the_root.cpp": '#include "library/src/fast/band_pool.h"\n',
    "video/CMakeLists.txt": "target_include_directories(v PRIVATE ${PROJECT_SOURCE_DIR}/library/src)\n"
                            "target_link_libraries(w PRIVATE velumo_internal)\n",
    "tests/library/t.cpp": '#include "fast/band_pool.h"\n#include "retouch.h"\n',
    "fuzz/f.cpp": '#include "fast/band_pool.h"\n',
    "bench/b.cpp": '#include "retouch.h"\n',
    "tests/library/CMakeLists.txt": "target_link_libraries(t PRIVATE velumo_internal)\n",
    # Floors reaching above themselves, and one that stands where it may.
    "library/include/velumo.h": "",
    "frames/yuv_frames.h": '#include "velumo.h"\n#include "imaging/picture.h"\n',
    "frames/yuv_frames.cpp": '#include "yuv_frames.h"\n#include "../batch/plan.h"\n#include "cli/options.h"\n',
    "batch/uses_frames.cpp": '#include "frames/yuv_frames.h"\n#include "imaging/picture.h"\n',
}
EXPECTED = {
    "python/src/by_root.cpp: includes cli/options.h from cli/",
    "python/src/by_bare_name.cpp: includes options.h from cli/",
    "python/src/by_relative_path.cpp: includes ../../cli/options.h from cli/",
    "imaging/reaching_the_demo.cpp: includes app/qt/main_window.h from app/",
    "python/CMakeLists.txt: target_include_directories takes ${PROJECT_SOURCE_DIR}/cli from cli/",
    "python/CMakeLists.txt: target_link_libraries links velumo_cli_core of cli/",
    "bench/CMakeLists.txt: add_executable takes ${CMAKE_CURRENT_SOURCE_DIR}/../cli/options.cpp from cli/",
    "batch/through_the_include_path.cpp: includes fast/band_pool.h from library/src/",
    "video/obs/by_a_relative_path.cpp: includes ../../library/src/retouch.h from library/src/",
    "python/src/inside_by_bare_name.cpp: includes retouch.h from library/src/",
    "web/wasm/from_the_root.cpp: includes library/src/fast/band_pool.h from library/src/",
    "video/CMakeLists.txt: target_include_directories takes ${PROJECT_SOURCE_DIR}/library/src from library/src/",
    "video/CMakeLists.txt: target_link_libraries links velumo_internal of library/src/",
    "frames/yuv_frames.h: includes imaging/picture.h from imaging/, which frames/ does not stand on",
    "frames/yuv_frames.cpp: includes ../batch/plan.h from batch/, which frames/ does not stand on",
    "frames/yuv_frames.cpp: includes cli/options.h from cli/",
    "batch/uses_frames.cpp: includes frames/yuv_frames.h from frames/, which batch/ does not stand on",
}


def self_test():
    with tempfile.TemporaryDirectory() as root:
        for path, text in PLANTED.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                file.write(text)
        found = set(reaches(root))
    if found != EXPECTED:
        print("missed:", *sorted(EXPECTED - found), "reported wrongly:", *sorted(found - EXPECTED),
              sep="\n  ")
        return 1
    print(f"all {len(EXPECTED)} planted reaches found, and nothing else")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    found = reaches(os.path.abspath(arguments[0]))
    for reach in found:
        print(reach)
    if not found:
        print("no front end is reached from outside it, and no floor from one it does not stand on")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
