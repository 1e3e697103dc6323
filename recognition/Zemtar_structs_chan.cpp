#include "recognition/Zemtar_structs_chan.h"

#include <new>
#include <utility>

#include "platform/Env.h"
#include "platform/ProgramFolder.h"

namespace {

// Region codes read on a plate and the code each stands for.
constexpr std::pair<const char*, const char*> kRegionCorrections[] = {
    {"00", "50"},   {"94", "97"},   {"130", "190"}, {"192", "190"}, {"193", "190"}, {"700", "750"}, {"701", "750"},
    {"702", "750"}, {"720", "750"}, {"730", "750"}, {"760", "750"}, {"770", "77"},  {"776", "77"},  {"780", "750"},
    {"790", "750"}, {"772", "777"}, {"774", "777"}, {"779", "777"}, {"797", "197"}, {"977", "777"},
};

constexpr double kOneSecond = 1.0 / 86400.0;  // in date-time days

}  // namespace

ZeroedBuffer MakeZeroedBuffer(std::size_t size) {
  ZeroedBuffer block(static_cast<unsigned char*>(std::calloc(size, 1)));
  if (!block) throw std::bad_alloc();  // as new[] would
  return block;
}

TRecogChan::TRecogChan() {
  for (auto& list : Lists) list = std::make_unique<platform::TStringList>();

  const double now = platform::ToDateTimeValue(platform::env().Now());
  Block5.Created = now;
  Block8.SecondBefore = now - kOneSecond;

  for (auto& lock : Locks) lock = std::make_unique<std::mutex>();
  Events[0] = std::make_unique<platform::AutoResetEvent>(true);
  Events[1] = std::make_unique<platform::AutoResetEvent>(true);
  Events[2] = std::make_unique<platform::AutoResetEvent>(false);
  for (auto& event : DecodeEvents) event = std::make_unique<platform::AutoResetEvent>(false);
  for (auto& event : RecogEvents) event = std::make_unique<platform::AutoResetEvent>(false);

  // The program folder comes without a trailing separator ("/" for the root).
  const std::string folder = platform::ProgramFolder();
  for (int k = 0; k < RecogThreadCount; ++k) {
    Lp_Maker& maker = Makers[k];
    maker.EnableFamily(FamilyRus, true);
    maker.EnableFamily(FamilyBlr, true);
    maker.EnableFamily(FamilyTram, true);
    maker.Setup(folder);  // a missing network file leaves its layouts without characters
    maker.SetSymbolAmp('Z', true, 'X', true, 'Y', true);
    maker.OptIntQ = 1;
    maker.OptIntF = 1;
    maker.OptFlagC = true;
    maker.OptFlagB = true;
    maker.OptFlagG = false;
    maker.Search.Param19 = false;
    maker.Search.WorkingValues[4] = 50;
    maker.Search.WorkingValues[5] = 147;
    maker.OptIntG = 3;
    maker.OptFlagA = true;
    Block2.Zeros1[k + 1] = 0;
    Block2.MakerFlags[k] = false;
    Block2.Flags5[k + 1] = false;
    Block1.MakerFlags[k] = true;
  }

  for (auto& num : RecogNums) num.Value = -1.0;

  // Zeroed rather than left undefined: nothing may read stale memory from it.
  CaughtNum.Buffer = MakeZeroedBuffer(tagTCaughtNumInfo::kBufferSize);
  CaughtNum.Bitmap = std::make_unique<Word_Image>();

  for (const auto& [code, corrected] : kRegionCorrections) RegionMap[code] = corrected;
}

TRecogChan::~TRecogChan() {
  for (auto& plates : PlateVects) plates.Free();
  for (auto& list : Lists) list.reset();
  for (auto& lock : Locks) lock.reset();
  for (auto& event : Events) event.reset();
  for (auto& event : DecodeEvents) event.reset();
  for (auto& event : RecogEvents) event.reset();
  CaughtNum.Buffer.reset();
  CaughtNum.ExtraBuffer.reset();
  CaughtNum.Bitmap.reset();
  // The other members go in reverse order, the recognisers last.
}
