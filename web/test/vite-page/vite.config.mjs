// Modules that the page imports use top-level await, as the package does;
// the package's files stay files (a threaded module's worker script must
// be one of the page's own origin, never a data: URL).
export default {
  build: { target: 'esnext', assetsInlineLimit: 0 },
  worker: { format: 'es' },
  logLevel: 'warn',
};
