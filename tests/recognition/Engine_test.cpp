/*
 * Tests LoadEngineAPI, which fills an EngineAPI record with the eight entry points of a library
 * opened by dlopen. The record is set to 1 in Loaded only when every entry point is bound. A name
 * that differs only in case, or one that only a dependency exports, is left null. A null record or
 * a null module makes the call fail, and a null module also clears the record.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "recognition/Zemtar_structs.h"

namespace {

// Deleter for unique_ptr, so that each opened library is closed at the end of its scope even after
// a failed expectation. unique_ptr never calls it for a null handle.
struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// RTLD_NOW makes unresolved references fail here rather than at a later call. EXPECT rather than
// ASSERT lets a failed open return a null Library and the case continue.
Library Open(const char* path) {
  Library library(dlopen(path, RTLD_NOW | RTLD_LOCAL));
  EXPECT_NE(library, nullptr) << dlerror();
  return library;
}

// The order fixes the indices the cases use: index 7 is SetImage.
std::vector<bool> Found(const EngineAPI& api) {
  return {api.Init != nullptr,
          api.Uninit != nullptr,
          api.CreateSession != nullptr,
          api.DestroySession != nullptr,
          api.GetParams != nullptr,
          api.SetParams != nullptr,
          api.RestoreDefaultParams != nullptr,
          api.SetImage != nullptr};
}

TEST(EngineLoader, BindsOnlyTheLibrarysOwnEntryPoints) {
  const std::vector<bool> all(8, true);
  std::vector<bool> noImage = all;
  noImage[7] = false;
  struct Case {
    const char* name;
    const char* path;
    bool loaded;
    std::vector<bool> found;
  };
  const Case cases[] = {
      {"all eight", ENGINE_FULL, true, all},
      {"seven of eight", ENGINE_SEVEN, false, noImage},
      {"a wrongly cased name", ENGINE_WRONG_CASE, false, noImage},
      {"an entry point only a dependency exports", ENGINE_DEPENDENT, false, noImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library library = Open(c.path);
    EngineAPI api;
    // Filling the record with 0x5A means a pointer the loader skips reads as non-null. Found then
    // shows it as bound, so the expected false entries prove that each missing pointer is written
    // as null.
    std::memset(&api, 0x5A, sizeof api);
    EXPECT_EQ(LoadEngineAPI(library.get(), &api), c.loaded);
    EXPECT_EQ(api.Loaded, c.loaded ? 1 : 0);
    EXPECT_EQ(Found(api), c.found);
    // Holds even when loading fails, so the entry points that are found are still bound in a
    // partial record.
    EXPECT_EQ(api.Init, dlsym(library.get(), "Init"));
  }
  // Dependency check: the dependency's own entry point is what dlsym would have given.
  Library dependent = Open(ENGINE_DEPENDENT);
  // dlsym on the handle also searches its dependencies, so the loader must rule this symbol out by
  // some other means than a plain dlsym.
  EXPECT_NE(dlsym(dependent.get(), "SetImage"), nullptr);
}

TEST(EngineLoader, NullRecordOrModule) {
  Library library = Open(ENGINE_FULL);
  EXPECT_FALSE(LoadEngineAPI(library.get(), nullptr));
  EngineAPI api;
  ASSERT_TRUE(LoadEngineAPI(library.get(), &api));
  EXPECT_FALSE(LoadEngineAPI(nullptr, &api));
  EXPECT_EQ(Found(api), std::vector<bool>(8, false)) << "the record is cleared";
  EXPECT_EQ(api.Loaded, 0);
}

}  // namespace
