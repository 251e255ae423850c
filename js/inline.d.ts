// velmodsp/inline: the API of the main entry and of velmodsp/worklet, with
// the modules and the worklet processor inside the JavaScript.
export * from './index.js';
export * from './worklet.js';
