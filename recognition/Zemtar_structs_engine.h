#pragma once

#include <cstdint>

// The entry points of the recognition engine's library, bound by name.
struct EngineAPI {
  void* Init;
  void* Uninit;
  void* CreateSession;
  void* DestroySession;
  void* GetParams;
  void* SetParams;
  void* RestoreDefaultParams;
  void* SetImage;
  std::int32_t Loaded;  // 1 when all eight were found
};

// Fills `api` from an already open library handle (dlopen), finding only the
// entry points that the library itself exports, by their exact names. False
// and nothing written for a null record; a null module leaves it all zero.
bool LoadEngineAPI(void* module, EngineAPI* api);
