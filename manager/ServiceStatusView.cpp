/*
 * Maps a GetServiceState code, whether a state or an error, to the window's status line, its
 * colour and its buttons. Each case sets the text. The colour stays maroon and every button stays
 * disabled unless a case sets it. Stopped and not active enable start and remove, running enables
 * stop and remove, and not installed enables install. Any other code shows its number.
 */
#include "manager/ServiceStatusView.h"

#include <string>

#include "platform/service/ServiceManager.h"

namespace svc = platform::service;

ServiceStatusView ServiceStatusViewFor(int code) {
  ServiceStatusView view;
  switch (code) {
    case svc::kStopped:
    case svc::kErrorServiceNotActive:
      view.text = Cp("Статус: Установлена, но не запущена");
      view.start = view.remove = true;
      break;
    case svc::kStartPending:
      view.text = Cp("Статус: Запускается...");
      view.color = vcl::clNavy;
      break;
    case svc::kStopPending:
      view.text = Cp("Статус: Останавливается...");
      view.color = vcl::clNavy;
      break;
    case svc::kRunning:
      view.text = Cp("Статус: Запущена.");
      view.color = vcl::clGreen;
      view.stop = view.remove = true;
      break;
    case svc::kErrorAccessDenied: view.text = Cp("Статус: Нет прав доступа к службам системы."); break;
    case svc::kErrorServiceDisabled: view.text = Cp("Статус: Отключена в системе."); break;
    case svc::kErrorServiceDoesNotExist:
      view.text = Cp("Статус: Не установлена в системе.");
      view.install = true;
      break;
    default: view.text = Cp("Статус: Неизвестный, код ") + std::to_string(code); break;
  }
  return view;
}
