#pragma once

#include <string>
#include <vector>

namespace dbserver {

// The server never runs as root: started by root it switches itself to the
// system account mysql (user=mysql in my.ini), which must then own and reach
// the folders it writes.
constexpr const char* kServerAccount = "mysql";

// Gives `folders` and everything in them to the account (symbolic links are
// neither followed nor changed), then checks that the account can reach and
// write each folder. Returns "" on success, otherwise why not.
std::string GiveFoldersToAccount(const std::vector<std::string>& folders, const std::string& account);

}  // namespace dbserver
