/*
 * Defines the unit's shared tables, option flags and recognition channel records. Start-up and
 * exit fill and empty them in mirrored order: the names and days, the refusal log, then the
 * channels at start-up; the channels, the log, then the names at exit.
 */
#include "foundation/Zemtar_init.h"

#include "foundation/Zemtar_showdebug.h"
#include "recognition/Zemtar_structs_divine_file.h"

std::mutex& LogCS() {
  // A function-local static is built on the first call, which C++11 makes thread-safe, and lives
  // until the program ends.
  static std::mutex lock;
  return lock;
}

AnsiString TypeStr[32];
const std::int16_t TypeStrNum[32] = {0, 1, 2, 3, 4, 8, 10, 9, 11, 5, 13, 14, 15, 0, 0,  0,
                                     0, 0, 0, 0, 0, 0, 0,  0, 0,  0, 0,  0,  0,  0, 12, 6};
AnsiString Days[7];

bool OutNums = true;
bool AnalisysDebugInfo = false;
bool CompareResultNum = false;
bool ImagesRec = false;
bool SaveToBMP = false;
bool InvDirection = false;
bool RecogZoneContinueLines = true;

bool ChannelsStarted = false;
bool RecogDisabled = false;
bool ClientModeA = false;
bool ClientModeB = false;
std::int32_t PerfTotals[5] = {};

TRecogChanArray RecogChan;

void TRecogChanArray::Build() {
  // The sixteen recognisers load the same five network files.
  const NetworkFileShare share;
  // share is declared before the loop, so it stays alive while all four channel records are made,
  // and ends when Build returns.
  for (auto& channel : channels_) channel = std::make_unique<TRecogChan>();
}

void TRecogChanArray::Destroy() {
  // Resets from the last element to the first, the reverse of Build.
  for (auto it = channels_.rbegin(); it != channels_.rend(); ++it) it->reset();
}

void ZemtarInitStartup() {
  static const char* const kTypeNames[16] = {"Гражданский",
                                             "Общественный",
                                             "Устар. гражданский",
                                             "Полицейский",
                                             "Военный",
                                             "Трамвайный",
                                             "Введённый",
                                             "Неполный",
                                             "Беларус. гражд. (тип 1)",
                                             "Беларус. гражд. (тип 2)",
                                             "Беларус. устар. (тип 1)",
                                             "Беларус. устар. (тип 2)",
                                             "Нераспознанный",
                                             "Транзитный",
                                             "Прицепный",
                                             "Молдавский"};
  static const char* const kDays[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  // Slots 0 to 15 take the sixteen names; slots 16 to 31 become empty texts.
  for (int i = 0; i < 32; ++i) TypeStr[i] = i < 16 ? Cp(kTypeNames[i]) : AnsiString();
  for (int i = 0; i < 7; ++i) Days[i] = Cp(kDays[i]);
  // Sends the network-file loader's refusals to the debug log; it is set before Build, so it is in
  // place while the channels are made.
  SetNetworkFileRefusalLog([](const std::string& message) { ShowDebug(0, 0, message); });
  RecogChan.Build();
}

void ZemtarInitShutdown() {
  RecogChan.Destroy();
  // Removed only after the channels are gone, mirroring start-up.
  SetNetworkFileRefusalLog(nullptr);
  // Swapping with a fresh empty text leaves each entry empty.
  for (auto& day : Days) AnsiString().swap(day);
  for (auto& name : TypeStr) AnsiString().swap(name);
}
