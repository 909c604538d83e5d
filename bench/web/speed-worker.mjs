// Times one module's own call for the speed page, off its thread.
import { moduleCall } from './timing.mjs';

self.onmessage = async ({ data }) => {
  try {
    self.postMessage({ milliseconds: await moduleCall(data) });
  } catch (error) {
    self.postMessage({ error: String(error) });
  }
};
