// Loaded into the real program (LD_PRELOAD) by tools/xvfb-starts: notes every
// call of the environment functions that the program, the C++ library, Qt or
// fontconfig makes, and on which thread, one line a call in the file that
// KOLVAR_ENVIRONMENT_WATCH names:
//   <main|thread name> <calling file> <getenv|secure_getenv|...|clearenv> <name>
// (the file of the program or library that called, without its folder; a
// name without its value; the program's own threads are named "kolvar-...").
// The calls go on to the C library's own functions.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace {

int watchFile = -1;

// Read before the program runs, on its only thread, without getenv.
__attribute__((constructor)) void OpenWatchFile() {
  constexpr char kVariable[] = "KOLVAR_ENVIRONMENT_WATCH=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kVariable, sizeof kVariable - 1) == 0)
      watchFile = open(*e + sizeof kVariable - 1, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void Note(const void* caller, const char* kind, const char* name) {
  if (watchFile < 0) return;
  char line[512];
  char thread[16] = "main";
  if (gettid() != getpid()) prctl(PR_GET_NAME, thread);
  Dl_info info{};
  const char* file = dladdr(caller, &info) && info.dli_fname ? info.dli_fname : "?";
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  std::size_t n = 0;
  for (const char* part : {static_cast<const char*>(thread), " ", file, " ", kind, " ", name ? name : "", "\n"}) {
    // A name up to its '=' (putenv's text holds the value).
    const std::size_t length = std::min(std::strcspn(part, "="), sizeof line - 1 - n);
    std::memcpy(line + n, part, length);
    n += length;
  }
  line[n - 1] = '\n';
  [[maybe_unused]] const ssize_t written = write(watchFile, line, n);  // one write: lines do not mix
}

template <typename Fn>
Fn* Next(const char* name) {
  return reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

char* getenv(const char* name) {
  Note(__builtin_return_address(0), "getenv", name);
  static auto* const next = Next<char*(const char*)>("getenv");
  return next(name);
}

char* secure_getenv(const char* name) {
  Note(__builtin_return_address(0), "secure_getenv", name);
  static auto* const next = Next<char*(const char*)>("secure_getenv");
  return next(name);
}

int setenv(const char* name, const char* value, int overwrite) {
  Note(__builtin_return_address(0), "setenv", name);
  static auto* const next = Next<int(const char*, const char*, int)>("setenv");
  return next(name, value, overwrite);
}

int unsetenv(const char* name) {
  Note(__builtin_return_address(0), "unsetenv", name);
  static auto* const next = Next<int(const char*)>("unsetenv");
  return next(name);
}

int putenv(char* text) {
  Note(__builtin_return_address(0), "putenv", text);
  static auto* const next = Next<int(char*)>("putenv");
  return next(text);
}

int clearenv() {
  Note(__builtin_return_address(0), "clearenv", "");
  static auto* const next = Next<int()>("clearenv");
  return next();
}
}
