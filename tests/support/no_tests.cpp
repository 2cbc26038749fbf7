// The program of a test set whose every source is left out on this system
// (see tarnwick_linux_only_tests): it builds, so that what refers to it
// still does, and holds no test.
