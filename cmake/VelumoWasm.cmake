# What a WebAssembly build of the library is: with or without threads (a
# module with threads needs shared memory, which browsers give only to
# cross-origin isolated pages), and how many workers its pool starts with
# the module. Every object of a module with threads is built for shared
# memory, so the flag goes to every target. Included by the top-level
# project and by web/wasm built on its own.
option(VELUMO_WASM_THREADS "Build WebAssembly modules with threads (needs SharedArrayBuffer)" OFF)
set(VELUMO_WASM_WORKERS 7 CACHE STRING
    "Workers that a WebAssembly module with threads starts, beside the calling thread")
if(VELUMO_WASM_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
