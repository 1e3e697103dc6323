#pragma once

#include <pwd.h>
#include <sys/types.h>

namespace testing_support {

// An account without rights, for a child that must not be root.
struct User {
  uid_t uid;
  gid_t gid;
};

inline User Nobody() {
  const passwd* pw = getpwnam("nobody");
  return pw ? User{pw->pw_uid, pw->pw_gid} : User{65534, 65534};
}

}  // namespace testing_support
