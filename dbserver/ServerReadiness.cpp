/*
 * Matches a whole log line against the ready message's fixed layout: a 19-character time stamp,
 * the fixed thread and level text, the server binary's name and the fixed ending. The total length
 * is checked first, so a line with any text before or after these parts never matches.
 */
#include "dbserver/ServerReadiness.h"

#include <cctype>

namespace dbserver {
namespace {

constexpr std::string_view kThreadAndLevel = " 0 [Note] ";
constexpr std::string_view kReady = ": ready for connections.";

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// "2026-12-17  2:00:32": the date, a blank and the time with the hour padded by a blank.
bool TimeStamp(std::string_view text) {
  // Position 11 takes either the blank that pads a one-digit hour or the tens digit of a two-digit
  // hour, so both 2:00:32 and 12:00:32 match.
  return text.size() == 19 && Digits(text, 0, 4) && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
         Digits(text, 8, 2) && text[10] == ' ' && (text[11] == ' ' || Digits(text, 11, 1)) && Digits(text, 12, 1) &&
         text[13] == ':' && Digits(text, 14, 2) && text[16] == ':' && Digits(text, 17, 2);
}

}  // namespace

bool IsReadyLine(std::string_view line, std::string_view serverBinary) {
  const std::size_t stamp = 19;
  // An exact length means the later comparisons only have to check each part's content, since
  // their ends already line up.
  if (line.size() != stamp + kThreadAndLevel.size() + serverBinary.size() + kReady.size()) return false;
  std::string_view rest = line.substr(stamp);
  if (!TimeStamp(line.substr(0, stamp)) || rest.substr(0, kThreadAndLevel.size()) != kThreadAndLevel) return false;
  rest.remove_prefix(kThreadAndLevel.size());
  return rest.substr(0, serverBinary.size()) == serverBinary && rest.substr(serverBinary.size()) == kReady;
}

}  // namespace dbserver
