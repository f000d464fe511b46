// A library the test's stand-in instrument needs and no folder the loader searches
// holds.
extern "C" int quorvelTestMissingDependency() { return 1; }
