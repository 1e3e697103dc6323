#pragma once

#include "platform/Cp1251.h"
#include "platform/TColor.h"

// What the service window shows for a code of GetServiceState: the status
// text, its colour and which of the four buttons are enabled.
struct ServiceStatusView {
  AnsiString text;
  vcl::TColor color = vcl::clMaroon;
  bool install = false;
  bool start = false;
  bool stop = false;
  bool remove = false;
};

ServiceStatusView ServiceStatusViewFor(int code);
