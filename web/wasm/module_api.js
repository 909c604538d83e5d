// What the module offers JavaScript beside its exported functions.

// A fresh view of `length` bytes of the module's memory from `at`. A call
// may grow the memory, which detaches older views (in another thread's
// growth too), so views are made after every call.
Module['bytes'] = function (at, length) {
  return new Uint8Array(wasmMemory.buffer, at, length);
};

// Ends the workers of a module with threads, so that a node process that
// holds one can exit; the module is not called again afterwards.
Module['terminateWorkers'] = function () {
  if (typeof PThread != 'undefined') PThread.terminateAllThreads();
};
