#include "app/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace {

bool HasCacheFolders(FcConfig* config) {
  FcStrList* folders = FcConfigGetCacheDirs(config);
  if (!folders) return false;
  const bool any = FcStrListNext(folders) != nullptr;
  FcStrListDone(folders);
  return any;
}

// Loads the configuration in effect as fontconfig's own first load does,
// without the templates, and makes it the process's current one. A system
// without a readable configuration or a cache folder, and a session that
// debugs fontconfig, are left to fontconfig's own load with its fall-backs,
// warnings and debug output.
void LoadConfigurationInEffect() {
  if (const char* debug = std::getenv("FC_DEBUG"); debug && *debug) return;
  FcConfig* config = FcConfigCreate();
  if (!config) return;
  if (FcConfigParseAndLoad(config, nullptr, FcTrue) && HasCacheFolders(config) && FcConfigBuildFonts(config))
    FcConfigSetCurrent(config);
  FcConfigDestroy(config);  // the current configuration holds a reference of its own
}

}  // namespace

// FcInit keeps the configuration loaded above, or makes fontconfig's own.
void WarmUpFontConfig() {
  LoadConfigurationInEffect();
  FcInit();
}
