#include "diagnostics/Fanalisysdebug_analysis.h"

#include <optional>
#include <span>
#include <string>

namespace number_analysis {
namespace {

constexpr int kGroup = 0;
constexpr int kPositions = 9;

// Character p (from 1) of a text; none beyond its end.
std::optional<char> At(const AnsiString& text, int p) {
  if (p < 1 || static_cast<std::size_t>(p) > text.size()) return std::nullopt;
  return text[static_cast<std::size_t>(p) - 1];
}

// The substring from position `start` (from 1), shorter when the text ends
// earlier, empty when it is shorter than the start.
AnsiString Copy(const AnsiString& text, int start, int length) {
  if (static_cast<std::size_t>(start) > text.size()) return {};
  return text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length));
}

// How many of the positions hold different characters in the two texts;
// none when a position lies beyond the end of either.
std::optional<int> Differences(const AnsiString& a, const AnsiString& b, std::span<const int> positions) {
  int differ = 0;
  for (int p : positions) {
    const auto x = At(a, p), y = At(b, p);
    if (!x || !y) return std::nullopt;
    if (*x != *y) ++differ;
  }
  return differ;
}

struct KeyRule {
  int start, length;
  int further[3];  // characters of the whole numbers compared as well
  int furtherCount;
};

// By plate type 0 to 4.
constexpr KeyRule kKeyRules[] = {{2, 3, {1, 5, 6}, 3}, {3, 3, {1, 2}, 2}, {2, 4, {}, 0}, {2, 4, {}, 0}, {1, 4, {}, 0}};
// A four-character key's fourth position is not compared.
constexpr int kKeyPositions[] = {1, 2, 3};

enum class Verdict { Same, Other, Failed };

Verdict SameVehicle(const AnsiString& last, const AnsiString& number, int type) {
  if (last.empty() || type > 4) return Verdict::Other;
  const KeyRule& rule = kKeyRules[type];
  const AnsiString k1 = Copy(last, rule.start, rule.length), k2 = Copy(number, rule.start, rule.length);
  if (k1 == k2) return Verdict::Same;
  const auto keyDiffer = Differences(k1, k2, kKeyPositions);
  if (!keyDiffer) return Verdict::Failed;
  if (*keyDiffer >= 2) return Verdict::Other;
  if (rule.furtherCount == 0) return Verdict::Same;
  const auto differ =
      Differences(last, number, std::span<const int>(rule.further, static_cast<std::size_t>(rule.furtherCount)));
  if (!differ) return Verdict::Failed;
  return *differ < 2 ? Verdict::Same : Verdict::Other;
}

// Counts the variant in the table, or adds it; a table that is full starts
// over, as for a new vehicle.
void CountVariant(TRecogChan& chan, const AnsiString& variant, bool sameVehicle) {
  TNumAnalysis* table = chan.NumAnalysis[kGroup];
  auto& count = chan.VariantCount[kGroup];
  if (sameVehicle) {
    for (int e = 0; e < count; ++e) {
      if (table[e].Number == variant) {
        ++table[e].Count;
        return;
      }
    }
  }
  if (!sameVehicle || count == TRecogChan::VariantSlots) count = 0;
  table[count].Count = 1;
  table[count].Number = variant;
  ++count;
}

std::vector<AnsiString> VariantRow(const TNumAnalysis& entry) {
  AnsiString votes = "[ ";
  for (int v : entry.Votes) votes += std::to_string(v) + " ";
  votes += "]";
  return {"[ " + entry.Number + "]", votes, Cp("[ Кол-во=") + std::to_string(entry.Count) + " ]"};
}

// Each variant's votes: at every position, the counts of the variants that
// agree with it there. False at a read beyond the end of a variant.
bool Vote(TRecogChan& chan, const RowSink& sink) {
  TNumAnalysis* table = chan.NumAnalysis[kGroup];
  const int count = chan.VariantCount[kGroup];
  for (int e = 0; e < count; ++e) {
    for (auto& v : table[e].Votes) v = 0;
    for (int k = 0; k < count; ++k) {
      for (int p = 1; p <= kPositions; ++p) {
        const auto mine = At(table[e].Number, p), theirs = At(table[k].Number, p);
        if (!mine || !theirs) return false;
        if (*mine == *theirs) table[e].Votes[p - 1] += table[k].Count;
      }
    }
    sink(VariantRow(table[e]));
  }
  return true;
}

// Entry 0's text with each of positions 1 to 9 taken from the variant with
// the highest vote there; among equal votes the later variant wins.
AnsiString VotedText(const TRecogChan& chan) {
  const TNumAnalysis* table = chan.NumAnalysis[kGroup];
  const int count = chan.VariantCount[kGroup];
  AnsiString voted = table[0].Number;
  for (int p = 0; p < kPositions; ++p) {
    int best = 0;
    for (int e = 0; e < count; ++e) {
      if (table[e].Votes[p] >= best) {
        best = table[e].Votes[p];
        voted[static_cast<std::size_t>(p)] = table[e].Number[static_cast<std::size_t>(p)];
      }
    }
  }
  return voted;
}

void HandOver(TRecogChan& chan, AnsiString voted) {
  const std::size_t blank = voted.find(' ');
  if (blank != AnsiString::npos) voted.resize(blank);
  if (voted == chan.LastOutput[kGroup]) return;
  if (chan.StoreOutput) chan.RecogNums[chan.RecogNumIndex].Number = voted;
  chan.LastOutput[kGroup] = voted;
}

// One line; gives the line's number, which the next line is compared with.
AnsiString AnalyseLine(TRecogChan& chan, const AnsiString& line, const RowSink& sink) {
  const std::size_t blank = line.find(' ');
  // Without a blank the number is empty and the first character is the type.
  const std::size_t typeAt = blank == AnsiString::npos ? 0 : blank + 1;
  const AnsiString number = blank == AnsiString::npos ? AnsiString() : line.substr(0, blank);
  if (typeAt >= line.size() || line[typeAt] < '0' || line[typeAt] > '9') return number;
  const int type = line[typeAt] - '0';

  sink({Cp("Распознан как \"") + number + "\"", "*****", "*****", std::to_string(kGroup + 1) + Cp("-й")});

  const Verdict verdict = SameVehicle(chan.LastNumber[kGroup], number, type);
  if (verdict == Verdict::Failed) return number;
  const bool same = verdict == Verdict::Same;
  CountVariant(chan, number + "   ", same);
  if (!same) return number;

  if (!Vote(chan, sink)) return number;
  AnsiString voted = VotedText(chan);
  CorrectTail(voted);
  sink({Cp("-> ВЫВОД |") + voted + "|", "---", "---"});
  HandOver(chan, voted);
  return number;
}

}  // namespace

void CorrectTail(AnsiString& voted) {
  char& c7 = voted[6];
  char& c8 = voted[7];
  char& c9 = voted[8];
  if (c9 != ' ') c7 = '1';
  if (c7 == '1' && c8 == '4') {
    c8 = '7';
    c9 = '7';
  } else if (c7 == '1' && c8 == '5') {
    c9 = '0';
  } else if (c7 == '1' && c8 == '7') {
    c9 = '7';
  } else if (c7 == '9' && (c8 == '1' || c8 == '2' || c8 == '4')) {
    c8 = '7';
  }
}

void Replay(TRecogChan& chan, const std::vector<AnsiString>& lines, const RowSink& sink) {
  chan.VariantCount[kGroup] = 0;
  chan.LastNumber[kGroup].clear();
  for (const AnsiString& line : lines) chan.LastNumber[kGroup] = AnalyseLine(chan, line, sink);
}

}  // namespace number_analysis
