// Gives the tests' precompiled header a source of its own to be built with.
