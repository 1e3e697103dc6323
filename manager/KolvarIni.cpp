#include "manager/KolvarIni.h"

#include <algorithm>

#include "platform/ProgramFolder.h"

namespace kolvar_ini {
namespace {

const AnsiString kDataBases = "DataBases";

// The highest n of the sections "DBn" in the file.
int HighestEntrySection(const platform::TIniFile& ini) {
  int highest = 0;
  for (const AnsiString& name : ini.ReadSections()) {
    if (name.size() < 3 || !platform::SameText(name.substr(0, 2), "DB")) continue;
    int n = 0;
    if (platform::TryStrToInt(name.substr(2), n) && n > highest && n <= kMaxPlausibleCount) highest = n;
  }
  return highest;
}

}  // namespace

AnsiString Path() { return platform::ProgramFile("Kolvar.ini"); }

AnsiString SectionName(int index) { return "DB" + std::to_string(index + 1); }

platform::TIniFile Open(const AnsiString& iniPath) { return platform::TIniFile(iniPath, kMaxFileBytes); }

Contents Read(const AnsiString& iniPath) { return Read(Open(iniPath)); }

Contents Read(const platform::TIniFile& ini) {
  Contents c;
  c.readError = ini.LoadError();
  int count = ini.ReadInteger(kDataBases, "Count", 0);
  if (count < 0) count = 0;
  if (count > kMaxPlausibleCount) count = std::min(count, HighestEntrySection(ini));
  c.activeIndex = ini.ReadInteger(kDataBases, "ActiveDBIndex", -1);
  c.entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const AnsiString section = SectionName(i);
    c.entries.push_back(Entry{ini.ReadString(section, "Name", ""), ini.ReadString(section, "Path", ""),
                              ini.ReadInteger(section, "ReservedSpace", 1024)});
  }
  c.count = count;
  if (c.activeIndex < 0 || c.activeIndex >= count) c.activeIndex = -1;
  return c;
}

void SetNewEntry(platform::TIniFile& ini, int count, int index, const EntryText& entry) {
  ini.WriteInteger(kDataBases, "Count", count);
  const AnsiString section = SectionName(index);
  ini.WriteString(section, "Name", entry.name);
  ini.WriteString(section, "Path", entry.path);
  ini.WriteString(section, "ReservedSpace", entry.sizeText);
}

void SetActiveIndex(platform::TIniFile& ini, int activeIndex) {
  ini.WriteInteger(kDataBases, "ActiveDBIndex", activeIndex);
}

void SetAfterRemoval(platform::TIniFile& ini, int activeIndex, int oldCount, const std::vector<EntryText>& remaining) {
  ini.WriteInteger(kDataBases, "Count", static_cast<int>(remaining.size()));
  ini.WriteInteger(kDataBases, "ActiveDBIndex", activeIndex);
  for (int i = 0; i < oldCount; ++i) ini.EraseSection(SectionName(i));
  for (std::size_t n = 0; n < remaining.size(); ++n) {
    const AnsiString section = SectionName(static_cast<int>(n));
    ini.WriteString(section, "Name", remaining[n].name);
    ini.WriteString(section, "Path", remaining[n].path);
    ini.WriteString(section, "ReservedSpace", remaining[n].sizeText);
  }
}

}  // namespace kolvar_ini
