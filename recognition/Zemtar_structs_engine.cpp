/*
 * Binds the engine's entry points from an already open library handle into an EngineAPI record, by
 * exact name. LoadEngineAPI clears the record first and walks a fixed table that pairs each name
 * with a record member. A symbol is accepted only when its address lies in the library's own link
 * map. Loaded becomes 1 only when all eight resolved, and the record keeps whatever subset was
 * found.
 */
#include "recognition/Zemtar_structs_engine.h"

#include <dlfcn.h>
#include <link.h>

namespace {

// The address of `name` when the library of `module` defines it itself;
// dlsym alone would also find the exports of its dependencies.
void* OwnEntryPoint(void* module, const link_map* own, const char* name) {
  void* address = dlsym(module, name);
  if (!address) return nullptr;
  Dl_info info{};
  link_map* owner = nullptr;
  // dladdr1 with RTLD_DL_LINKMAP reports the loaded object that contains the address. A name that
  // resolves into a dependency has a different link map, so it is treated as not found.
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != own) return nullptr;
  return address;
}

}  // namespace

bool LoadEngineAPI(void* module, EngineAPI* api) {
  if (!api) return false;
  *api = EngineAPI{};
  if (!module) return false;
  link_map* own = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || !own) return false;

  struct Entry {
    const char* name;
    void* EngineAPI::*member;
  };
  static constexpr Entry kEntries[] = {
      {"Init", &EngineAPI::Init},
      {"Uninit", &EngineAPI::Uninit},
      {"CreateSession", &EngineAPI::CreateSession},
      {"DestroySession", &EngineAPI::DestroySession},
      {"GetParams", &EngineAPI::GetParams},
      {"SetParams", &EngineAPI::SetParams},
      {"RestoreDefaultParams", &EngineAPI::RestoreDefaultParams},
      {"SetImage", &EngineAPI::SetImage},
  };
  bool all = true;
  for (const Entry& e : kEntries) {
    api->*e.member = OwnEntryPoint(module, own, e.name);
    all = all && api->*e.member;
  }
  api->Loaded = all ? 1 : 0;
  return all;
}
