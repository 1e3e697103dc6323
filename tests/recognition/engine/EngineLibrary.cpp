// A stand-in of the recognition engine's library for the interface loader's
// tests; the build makes variants of it with entry points missing or renamed.
extern "C" {

#ifdef ENGINE_USES_BASE
int EngineBaseVersion();
int Init() { return EngineBaseVersion(); }
#else
int Init() { return 1; }
#endif
int Uninit() { return 2; }
int CreateSession() { return 3; }
int DestroySession() { return 4; }
int GetParams() { return 5; }
int SetParams() { return 6; }
int RestoreDefaultParams() { return 7; }
#if defined(ENGINE_LOWERCASE_SETIMAGE)
int setimage() { return 8; }
#elif !defined(ENGINE_WITHOUT_SETIMAGE)
int SetImage() { return 8; }
#endif
}
