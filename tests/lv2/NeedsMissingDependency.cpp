// Stands in for the instrument's shared object in a copy of the bundle: it needs a
// library the loader cannot find, as on a system without one of the bundle's libraries.
extern "C" int quorvelTestMissingDependency();
extern "C" int quorvelTestNeedsMissing() { return quorvelTestMissingDependency(); }
