#include "platform/ServerOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

std::string ReadServerOption(const TIniFile& ini, const std::string& underscoredName) {
  std::string dashed = underscoredName;
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  const std::string value = ini.ReadString("mysqld", underscoredName, "");
  return value.empty() ? ini.ReadString("mysqld", dashed, "") : value;
}

std::uint64_t ParseServerSize(const std::string& text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || ptr == text.data()) return 0;
  if (ptr == end) return number;
  const std::size_t unit = std::string("KMGT").find(static_cast<char>(std::toupper(static_cast<unsigned char>(*ptr))));
  if (unit == std::string::npos) return number;
  const unsigned shift = 10 * static_cast<unsigned>(unit + 1);
  return number > (UINT64_MAX >> shift) ? 0 : number << shift;
}

std::vector<TablespaceFile> ParseTablespaceFiles(const std::string& list) {
  std::vector<TablespaceFile> files;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t semi = std::min(list.find(';', start), list.size());
    const std::string entry = list.substr(start, semi - start);
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos && colon > 0) {
      const std::size_t sizeEnd = entry.find(':', colon + 1);
      files.push_back({entry.substr(0, colon),
                       ParseServerSize(entry.substr(
                           colon + 1, sizeEnd == std::string::npos ? std::string::npos : sizeEnd - colon - 1))});
    }
    start = semi + 1;
  }
  return files;
}

}  // namespace platform
