/*
 * Turns the service layer's error codes into words. A code is checked for being a state rather
 * than an error, an English cause is built for the error log, and the operator's box text gets
 * advice that depends on the error.
 */
#include "manager/ServiceRefusal.h"

#include <string>

#include "platform/SysPath.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceReporter.h"

namespace svc = platform::service;

bool IsServiceStateCode(int code) {
  // Relies on the state codes being one contiguous range from kStopped to kPaused; any code
  // outside it is taken as an error.
  return code >= static_cast<int>(svc::kStopped) && code <= static_cast<int>(svc::kPaused);
}

AnsiString StateQueryRefusal(int error) {
  return "the service layer refused the query of the service's state (error " + std::to_string(error) + ")";
}

AnsiString ServiceRefusalText(std::uint32_t error, const AnsiString& retry) {
  // Every text starts with the refused request and its code, followed by a blank line and the
  // advice.
  AnsiString text = Cp("Запрос к службе \"Zemtar DB Server\" отклонён (код ошибки ") + std::to_string(error) + ").\n\n";
  // Three errors get specific advice: the registry folder's ownership and permissions, installing
  // the service, and running as root. Any other error points to the program's error log. Each text
  // ends with `retry` and a period.
  switch (error) {
    case svc::kErrorRegistryUnavailable:
      // The registry folder's path comes in the system's text encoding and is converted before it
      // goes into the text.
      text += Cp("Реестр служб в папке\n\"") + platform::FromSysText(svc::RegistryFolder()) +
              Cp("\"\nне используется: другие пользователи могут изменять эту папку,\n"
                 "папки над ней или файлы в ней, либо их не удаётся прочитать.\n"
                 "Причина записана в журнал ошибок программы.\n\n"
                 "Эти папки и файлы должны принадлежать root и быть доступны\n"
                 "для записи только ему (например, chmod 755 для папки).\n"
                 "Исправьте права доступа и ") +
              retry + ".";
      break;
    case svc::kErrorServiceDoesNotExist:
      text += Cp("Служба не установлена в системе.\nУстановите её в окне \"Служба...\" и ") + retry + ".";
      break;
    case svc::kErrorAccessDenied:
      text += Cp("Недостаточно прав доступа к службам системы.\nЗапустите программу от имени root и ") + retry + ".";
      break;
    default: text += Cp("Устраните причину (она записана в журнал ошибок программы)\nи ") + retry + "."; break;
  }
  return text;
}
