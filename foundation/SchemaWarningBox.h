#pragma once

#include "foundation/Zemtar_schema.h"

// The schema check's warning as a message box over the main window ("fmMain",
// looked up when the warning comes). Installed for the life of the object;
// the previous notice comes back afterwards.
class SchemaWarningBox : public zemtar_schema::SchemaCheckNotice {
 public:
  SchemaWarningBox();
  ~SchemaWarningBox() override;
  SchemaWarningBox(const SchemaWarningBox&) = delete;
  SchemaWarningBox& operator=(const SchemaWarningBox&) = delete;

  void ShowWarning(const AnsiString& text) override;

 private:
  zemtar_schema::SchemaCheckNotice* previous_;
};
