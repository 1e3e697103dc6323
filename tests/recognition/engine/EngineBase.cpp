// A library that another test engine depends on; it exports the entry point
// that its dependant lacks.
extern "C" {
int EngineBaseVersion() { return 1; }
int SetImage() { return 80; }
}
