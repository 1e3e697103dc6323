#include "manager/KolvarIni.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/ProgramFolder.h"

namespace kolvar_ini {
namespace {

const AnsiString kDataBases = "DataBases";

// The n of a section "DBn" (n from 1, written without leading zeros, as the
// program names them), or 0 for any other section.
int EntryNumber(const AnsiString& section) {
  if (section.size() < 3 || !platform::SameText(section.substr(0, 2), "DB") || section[2] < '1' || section[2] > '9')
    return 0;
  int n = 0;
  for (std::size_t i = 2; i < section.size(); ++i)
    if (section[i] < '0' || section[i] > '9') return 0;
  return platform::TryStrToInt(section.substr(2), n) ? n : 0;
}

// The highest n of the sections "DBn" in the file; `cap` bounds the numbers
// that count.
int HighestEntrySection(const platform::TIniFile& ini, int cap) {
  int highest = 0;
  for (const AnsiString& name : ini.ReadSections()) {
    const int n = EntryNumber(name);
    if (n > highest && n <= cap) highest = n;
  }
  return highest;
}

// The number of entries the file's sections say, or nullopt when they do not
// say one: a Count that is no whole number, no Count beside entry sections,
// or an entry section past Count. Such a list is not guessed at: a guess
// could drop entries, and the next write would then lose their sections.
std::optional<int> ListedCount(const platform::TIniFile& ini) {
  int count = 0;
  if (ini.ValueExists(kDataBases, "Count") && !platform::TryStrToInt(ini.ReadString(kDataBases, "Count", ""), count))
    return std::nullopt;
  if (count < 0) count = 0;
  if (count > kMaxPlausibleCount) count = std::min(count, HighestEntrySection(ini, kMaxPlausibleCount));
  if (HighestEntrySection(ini, INT_MAX) > count) return std::nullopt;
  return count;
}

}  // namespace

AnsiString Path() { return platform::ProgramFile("Kolvar.ini"); }

AnsiString SectionName(int index) { return "DB" + std::to_string(index + 1); }

platform::TIniFile Open(const AnsiString& iniPath) { return platform::TIniFile(iniPath, kMaxFileBytes); }

Contents Read(const AnsiString& iniPath) { return Read(Open(iniPath)); }

Contents Read(const platform::TIniFile& ini) {
  Contents c;
  c.readError = ini.LoadError();
  if (c.readError != 0 && c.readError != ENOENT) return c;
  const std::optional<int> listed = ListedCount(ini);
  if (!listed) {
    c.readError = kUnclearList;
    return c;
  }
  const int count = *listed;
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

bool KeepsEverySection(const platform::TIniFile& replaced, const platform::TIniFile& next, int removedIndex) {
  const int removed = removedIndex + 1;
  for (const AnsiString& section : replaced.ReadSections()) {
    const int n = EntryNumber(section);
    if (n == 0 || n == removed) continue;
    const AnsiString kept = "DB" + std::to_string(removed > 0 && n > removed ? n - 1 : n);
    if (!next.SectionExists(kept)) return false;
    for (const char* key : {"Name", "Path"})
      if (next.ReadString(kept, key, "") != replaced.ReadString(section, key, "")) return false;
  }
  return true;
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
