// Inside the factory: the names that the loader expects under node.
var require = velumoNode && velumoNode.require;
var __dirname = velumoNode && velumoNode.dirname;
