#pragma once

#include <string>

// The DBServer/my.ini that layout-program-folder lays out, from the same
// template (dbserver/my.ini.template, built into the program): CR LF line
// ends, and the server folder (the program folder's DBServer, as the file
// system names it) in basedir.
std::string LaidOutMyIni(const std::string& serverFolder);
