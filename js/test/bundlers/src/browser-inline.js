// velmodsp/inline, which needs nothing copied beside the bundle.
import * as velmodsp from 'velmodsp/inline';
import { runBrowser } from './app.js';

runBrowser(velmodsp, velmodsp);
