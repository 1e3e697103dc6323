#pragma once

class QWidget;

namespace vcl {

// The top-level window whose object name is `name` ("fmMain"), or null. Units
// below the windows reach the owner of their message boxes this way.
QWidget* FindForm(const char* name);

}  // namespace vcl
