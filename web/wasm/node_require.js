// emscripten's ES module loader calls require and reads __dirname under
// node, which an ES module does not have: they are made here, outside the
// factory. Browsers never take the node branch, so never import node:module.
const velumoNode =
  typeof process == 'object' && typeof process.versions == 'object' &&
  typeof process.versions.node == 'string'
    ? await import('node:module').then(({ createRequire }) => {
        const require = createRequire(import.meta.url);
        return { require, dirname: require('path').dirname(require('url').fileURLToPath(import.meta.url)) };
      })
    : undefined;
