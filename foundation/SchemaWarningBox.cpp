/*
 * Installs itself as the schema check's notice while it lives, restores the previous one on
 * destruction, and shows each warning over fmMain.
 */
#include "foundation/SchemaWarningBox.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FindForm.h"

SchemaWarningBox::SchemaWarningBox() : previous_(zemtar_schema::CurrentSchemaCheckNotice()) {
  zemtar_schema::SetSchemaCheckNotice(this);
}

SchemaWarningBox::~SchemaWarningBox() { zemtar_schema::SetSchemaCheckNotice(previous_); }

void SchemaWarningBox::ShowWarning(const AnsiString& text) { vcl::ShowWarning(vcl::FindForm("fmMain"), text); }
