#include "manager/ServiceStatusView.h"

#include <string>

ServiceStatusView ServiceStatusViewFor(int code) {
  ServiceStatusView view;
  switch (code) {
    case 1:
    case 1062:
      view.text = Cp("Статус: Установлена, но не запущена");
      view.start = view.remove = true;
      break;
    case 2:
      view.text = Cp("Статус: Запускается...");
      view.color = vcl::clNavy;
      break;
    case 3:
      view.text = Cp("Статус: Останавливается...");
      view.color = vcl::clNavy;
      break;
    case 4:
      view.text = Cp("Статус: Запущена.");
      view.color = vcl::clGreen;
      view.stop = view.remove = true;
      break;
    case 5: view.text = Cp("Статус: Нет прав доступа к службам системы."); break;
    case 1058: view.text = Cp("Статус: Отключена в системе."); break;
    case 1060:
      view.text = Cp("Статус: Не установлена в системе.");
      view.install = true;
      break;
    default: view.text = Cp("Статус: Неизвестный, код ") + std::to_string(code); break;
  }
  return view;
}
