// velmodsp/inline in a bundle for Node.
import * as velmodsp from 'velmodsp/inline';
import { runNode } from './app.js';

runNode(velmodsp);
