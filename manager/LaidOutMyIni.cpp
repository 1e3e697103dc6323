#include "manager/LaidOutMyIni.h"

#include <algorithm>
#include <string_view>

#include "MyIniTemplate.h"

std::string LaidOutMyIni(const std::string& serverFolder) {
  constexpr std::string_view kServerFolder = "{SERVER_DIR}";
  std::string text;
  std::size_t start = 0;
  // Line by line as the layout script reads it: a last line without a line
  // end counts, the empty rest after the last line end does not.
  while (start < kMyIniTemplate.size()) {
    const std::size_t end = std::min(kMyIniTemplate.find('\n', start), kMyIniTemplate.size());
    std::string line(kMyIniTemplate.substr(start, end - start));
    for (std::size_t at = line.find(kServerFolder); at != std::string::npos;
         at = line.find(kServerFolder, at + serverFolder.size()))
      line.replace(at, kServerFolder.size(), serverFolder);
    text += line + "\r\n";
    start = end + 1;
  }
  return text;
}
