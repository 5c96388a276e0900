// The take's recorder, on the browser's sound thread: each block of the
// microphone's first channel goes to the page as it comes (the page keeps
// them until the take ends). It gives out silence.
'use strict';

class TonebookTake extends AudioWorkletProcessor {
  process(inputs) {
    const input = inputs[0];
    if (input && input.length) this.port.postMessage(new Float32Array(input[0]));
    return true;
  }
}
registerProcessor('tonebook-take', TonebookTake);
