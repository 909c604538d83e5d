# Lays out the npm package in DESTINATION: its sources, the library's
# WebAssembly modules and the call's constants, the project's licence, and
# package.json with the project's version. The modules' loaders are ES
# modules: named .mjs, as Node 18 reads a .js beside a package.json without
# "type" as CommonJS, which their workers' scripts are.
file(REMOVE_RECURSE ${DESTINATION})
file(MAKE_DIRECTORY ${DESTINATION}/modules)
file(COPY ${SOURCE}/index.mjs ${SOURCE}/index.d.ts ${SOURCE}/worker.mjs ${SOURCE}/worker.d.ts
          ${SOURCE}/worker-main.mjs ${SOURCE}/faces.mjs ${SOURCE}/README.md ${LICENSE}
     DESTINATION ${DESTINATION})
configure_file(${SOURCE}/package.json.in ${DESTINATION}/package.json @ONLY)
file(COPY_FILE ${MODULES}/velumo-constants.mjs ${DESTINATION}/constants.mjs)
foreach(name IN ITEMS velumo-simd velumo-portable velumo-simd-threads velumo-portable-threads)
  file(COPY_FILE ${MODULES}/${name}.js ${DESTINATION}/modules/${name}.mjs)
  file(COPY ${MODULES}/${name}.wasm DESTINATION ${DESTINATION}/modules)
  if(name MATCHES "-threads$")
    file(COPY ${MODULES}/${name}.worker.js DESTINATION ${DESTINATION}/modules)
  endif()
endforeach()
# The face module, which the package loads only when faces are asked for.
file(COPY_FILE ${MODULES}/velumo-faces.js ${DESTINATION}/modules/velumo-faces.mjs)
file(COPY ${MODULES}/velumo-faces.wasm DESTINATION ${DESTINATION}/modules)
