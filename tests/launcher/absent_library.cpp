// A library that the tests' probes are linked against and that is then not there at run time.
extern "C" int zentravo_absent_library_mark() { return 1; }
