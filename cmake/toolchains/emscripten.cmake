# WebAssembly (wasm32) through emscripten: its own toolchain file, found in
# the emscripten folder that the emcc on the PATH belongs to (Debian's
# /usr/share/emscripten, or an emsdk checkout). Linking runs emscripten's
# JavaScript tools under node, which must find Debian's node modules.
find_program(VELUMO_EMCC emcc REQUIRED)
file(REAL_PATH ${VELUMO_EMCC} velumo_emcc_file)
get_filename_component(velumo_emscripten_root ${velumo_emcc_file} DIRECTORY)
include(${velumo_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
