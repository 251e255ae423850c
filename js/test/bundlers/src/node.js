// The main entry under Node (its `node` condition).
import * as velmodsp from 'velmodsp';
import { runNode } from './app.js';

runNode(velmodsp);
