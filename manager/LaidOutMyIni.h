#pragma once

#include <string>
#include <string_view>

// The DBServer/my.ini that layout-program-folder lays out, from the same
// template (dbserver/my.ini.template, built into the program): CR LF line
// ends, and the server folder (the program folder's DBServer, as the file
// system names it) in basedir.
std::string LaidOutMyIni(const std::string& serverFolder);

// The mode the layout gives my.ini, and the widest the manager writes it
// with: the server ignores an option file that everyone may write.
inline constexpr unsigned kMyIniMode = 0644;

// `text` (an existing my.ini) with what the layout `laidOut` gives the
// server and the file lacks: keys before any group, which the server refuses,
// get a "[mysqld]" line above them, and every key of the layout's [mysqld]
// that none of the server's groups ([mysqld], [server], [mariadb],
// [mariadbd]) holds is added to the end of the first [mysqld] group (a
// new one at the end when there is none) as the layout has it. Key names
// compare as the server compares them ("bind_address" is "bind-address");
// every other line stays as it is. CR LF line ends.
std::string WithLayoutKeys(std::string_view text, std::string_view laidOut);
