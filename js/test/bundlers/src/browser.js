// The main entry and velmodsp/worklet, as a page imports them.
import * as velmodsp from 'velmodsp';
import * as worklet from 'velmodsp/worklet';
import { runBrowser } from './app.js';

runBrowser(velmodsp, worklet);
