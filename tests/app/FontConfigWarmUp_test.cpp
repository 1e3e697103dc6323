/*
 * Checks that after WarmUpFontConfig, fontconfig's current configuration decides the same things
 * as a fresh FcInitLoadConfigAndFonts made in the same environment. DecisionsOf reduces a
 * configuration to comparable text: its config files, font and cache folders, system font count,
 * and a filtered match for a fixed set of requests. ExpectSameDecisions compares two such results.
 * Passing nullptr to fontconfig means the current configuration, which is the one the warm-up set
 * up. FcFini around each case ensures that no configuration from an earlier case is current.
 */
#include "app/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ScopedEnvVariable;
using testing_support::TempDir;

// What a configuration decides, as text: the files and folders it was made
// of, the fonts it lists, and the font and rendering settings it picks for
// requests like the windows' ("Sans Serif" at 8 to 10 points, bold, Russian
// text) and for a few others.
struct Decisions {
  // matches holds one "request: properties" line per request, in the order DecisionsOf asks them.
  std::vector<std::string> configFiles, fontFolders, cacheFolders, matches;
  int fonts = 0;
};

std::vector<std::string> Strings(FcStrList* list) {
  std::vector<std::string> strings;
  // A null list yields no strings; FcStrListDone frees the list, so each list can be read only
  // once.
  if (!list) return strings;
  while (const FcChar8* s = FcStrListNext(list)) strings.emplace_back(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
  return strings;
}

std::string MatchFor(FcConfig* config, const char* request) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request));
  // Config substitution comes first, then the defaults, before matching; the query pattern is
  // freed because FcFontMatch returns a new pattern.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::string(request) + ": no match";
  // Only these properties enter the comparison, so two configurations count as equal when they
  // agree on family, file, size, style and rendering settings.
  FcObjectSet* keys =
      FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_PIXEL_SIZE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_HINTING,
                       FC_HINT_STYLE, FC_AUTOHINT, FC_ANTIALIAS, FC_RGBA, FC_LCD_FILTER, FC_EMBEDDED_BITMAP, nullptr);
  FcPattern* kept = FcPatternFilter(match, keys);
  FcChar8* text = FcNameUnparse(kept);
  std::string described = std::string(request) + ": " + reinterpret_cast<const char*>(text);
  FcStrFree(text);
  FcPatternDestroy(kept);
  FcObjectSetDestroy(keys);
  FcPatternDestroy(match);
  return described;
}

Decisions DecisionsOf(FcConfig* config) {
  Decisions d;
  d.configFiles = Strings(FcConfigGetConfigFiles(config));
  d.fontFolders = Strings(FcConfigGetFontDirs(config));
  d.cacheFolders = Strings(FcConfigGetCacheDirs(config));
  // A missing font set leaves fonts at 0, which ExpectSameDecisions rejects.
  if (FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem)) d.fonts = fonts->nfont;
  for (const char* request : {"Sans Serif:pixelsize=11", "Sans Serif:pixelsize=11:weight=bold",
                              "Sans Serif:pixelsize=11:weight=bold:width=87", "Sans Serif:pixelsize=13:lang=ru",
                              "serif:slant=italic", "monospace:pixelsize=12", "Arial"})
    d.matches.push_back(MatchFor(config, request));
  return d;
}

// Counts the configuration-file entries that fontconfig keeps with their descriptions. The
// do-while reads the first entry before advancing and stops as soon as FcConfigFileInfoIterGet
// fails. The name and description it returns are the caller's to free.
int Descriptions(FcConfig* config) {
  FcConfigFileInfoIter it;
  FcConfigFileInfoIterInit(config, &it);
  int count = 0;
  do {
    FcChar8 *name = nullptr, *description = nullptr;
    FcBool enabled = FcFalse;
    if (!FcConfigFileInfoIterGet(config, &it, &name, &description, &enabled)) break;
    FcStrFree(name);
    FcStrFree(description);
    ++count;
  } while (FcConfigFileInfoIterNext(config, &it));
  return count;
}

void ExpectSameDecisions(const Decisions& warmedUp, const Decisions& own) {
  EXPECT_EQ(warmedUp.configFiles, own.configFiles);
  EXPECT_EQ(warmedUp.fontFolders, own.fontFolders);
  EXPECT_EQ(warmedUp.cacheFolders, own.cacheFolders);
  EXPECT_EQ(warmedUp.fonts, own.fonts);
  EXPECT_GT(own.fonts, 0);
  EXPECT_EQ(warmedUp.matches, own.matches);
}

// Each case starts from a process that has not touched fontconfig.
class FontConfigWarmUpTest : public testing::Test {
 protected:
  void SetUp() override { FcFini(); }
  void TearDown() override { FcFini(); }

  // The configuration current after the warm-up, and the one fontconfig's
  // own load makes in the same environment.
  static void WarmUpAndCompare() {
    WarmUpFontConfig();
    // This configuration is never made current; it is only a reference to compare against, and it
    // is destroyed afterwards.
    FcConfig* own = FcInitLoadConfigAndFonts();
    ASSERT_NE(own, nullptr);
    ExpectSameDecisions(DecisionsOf(nullptr), DecisionsOf(own));
    FcConfigDestroy(own);
  }
};

TEST_F(FontConfigWarmUpTest, TheSystemConfigurationDecidesAsFontconfigsOwnLoadWithoutParsingTheTemplates) {
  const ScopedEnvVariable file("FONTCONFIG_FILE", std::nullopt), debug("FC_DEBUG", std::nullopt);
  WarmUpAndCompare();
  FcConfig* own = FcInitLoadConfigAndFonts();
  // Fewer entries in the current configuration than in a full load shows the warm-up did not
  // collect the templates' descriptions.
  EXPECT_LT(Descriptions(nullptr), Descriptions(own)) << "the templates' descriptions were collected again";
  FcConfigDestroy(own);
}

TEST_F(FontConfigWarmUpTest, AConfigurationNamedByTheEnvironmentIsTheOneLoaded) {
  const TempDir folder("kolvar-fontconfig");
  struct Case {
    const char* what;
    std::optional<std::string> config;  // none: the file is missing
  };
  const std::string rule =
      "<match target=\"font\"><edit name=\"hintstyle\" mode=\"assign\"><const>hintnone</const></edit></match>";
  const Case cases[] = {
      {"with its cache folder", "<fontconfig><dir>/usr/share/fonts</dir><cachedir>" + folder.path() +
                                    "/cache</cachedir>" + rule + "</fontconfig>"},
      {"without a cache folder (fontconfig adds its own)",
       "<fontconfig><dir>/usr/share/fonts</dir>" + rule + "</fontconfig>"},
      {"not well formed (fontconfig falls back)", std::string("<fontconfig><dir>")},
      {"missing (fontconfig falls back)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "fonts.conf";
    // The previous case's file is removed so the missing case really has no file; a file is
    // written only when the case has text.
    std::remove(path.c_str());
    if (c.config) testing_support::WriteFile(path, *c.config);
    const ScopedEnvVariable file("FONTCONFIG_FILE", path);
    // SetUp runs once for all the cases in the loop, so each case clears the configuration itself.
    FcFini();
    WarmUpAndCompare();
    // Only the cases whose text holds the hintnone rule are checked for it; a match with
    // hintstyle=0 shows that the named file, not a fallback, was applied.
    if (c.config && c.config->find("hintnone") != std::string::npos) {
      const std::string match = MatchFor(nullptr, "Sans Serif:pixelsize=11");
      EXPECT_NE(match.find("hintstyle=0"), std::string::npos) << match;
    }
  }
}

}  // namespace
