/*
 * Turns an errno into words: English for the log's ERROR lines, and Russian in code page 1251 for
 * the operator's boxes. EBADMSG and ECANCELED carry the list's own meanings, an unclear Count and
 * a lost section, in both.
 */
#include "manager/FileErrors.h"

#include <cerrno>
#include <cstring>

#include "foundation/Zemtar_showdebug.h"

namespace {

// The reason in the log: the C library's words, or the list's own reasons.
AnsiString LoggedReason(int error) {
  // These two errnos are the list's kUnclearList and kSectionLost, so the C library's words would
  // mislead.
  switch (error) {
    case EBADMSG: return "its sections do not say one list: Count is no number, missing, or below a [DBn] section";
    case ECANCELED: return "the new text would lose a [DBn] section of the file";
    default: return std::strerror(error);
  }
}

}  // namespace

void LogFileNotRead(const AnsiString& file, int error, const AnsiString& consequence) {
  ShowDebug(0, 0, "\"" + file + "\" cannot be read (" + LoggedReason(error) + "): " + consequence);
}

void LogFileNotWritten(const AnsiString& file, int error, bool unread) {
  // unread marks a file left alone because it could not be read, not a write that failed.
  if (unread) ShowDebug(0, 0, "\"" + file + "\" is not written over: it cannot be read (" + LoggedReason(error) + ")");
  else ShowDebug(0, 0, "\"" + file + "\" cannot be written (" + LoggedReason(error) + ")");
}

AnsiString FileErrorText(int error) {
  switch (error) {
    case EFBIG: return Cp("файл слишком велик");
    case EINVAL: return Cp("это не обычный файл");
    case EILSEQ: return Cp("в значении есть перевод строки");
    case EBADMSG:
      return Cp(
          "значение Count в разделе [DataBases] не число, отсутствует или меньше номера последнего раздела "
          "[DBn]");
    case ECANCELED: return Cp("новый текст потерял бы раздел [DBn] файла");
    case EACCES:
    case EPERM: return Cp("нет доступа");
    case EIO: return Cp("ошибка ввода-вывода");
    case ENOSPC:
    case EDQUOT: return Cp("нет места на диске");
    case EROFS: return Cp("файловая система только для чтения");
    case ENOENT: return Cp("файл или папка не найдены");
    // Any other errno shows its number and the C library's words.
    default: return Cp("ошибка ") + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}
