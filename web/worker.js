// The engine's worker: receives {kind: "run" | "search", text, epoch, perSample}, posts
// {progress: [done, total]} now and then and once {result, messages}: the
// program's report and files, and what it wrote on its error stream. Preceded in the
// worker's source by the engine's module (SelquantEngine).
"use strict";
let engine = null;
let messages = [];  // what the program writes on its error stream, by line
self.onmessage = async (event) => {
  const { kind, text, epoch, perSample, wasm } = event.data;
  if (engine === null)
    engine = await SelquantEngine({ wasmBinary: wasm, printErr: (line) => messages.push(line) });
  messages = [];
  let last = 0;
  const progress = (done, total) => {
    const now = Date.now();
    if (now - last > 100 || done === total) {
      last = now;
      self.postMessage({ progress: [done, total] });
    }
    return true;
  };
  const result = kind === "run" ? engine.evaluate(text, epoch, progress, perSample) : engine.pareto(text, epoch);
  self.postMessage({ result, messages });
};
