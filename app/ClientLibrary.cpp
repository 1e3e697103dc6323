// The entry points into the database client library that the program (and
// the test fixtures linked like it) call. The library is loaded at the first
// call rather than when the program starts: most starts talk to no server
// before the main window is up, and the library with its TLS libraries costs
// thousands of symbol bindings at every start. Each function forwards to the
// library's own; the program is linked with --as-needed, so these definitions
// stand in for the library's and it is not among the needed libraries.
#include <dlfcn.h>
#include <mysql.h>

namespace {

// The client library's ABI version, that of the headers compiled against.
constexpr const char* kClientLibrary = "libmariadb.so.3";

void* ClientLibrary() {
  static void* const handle = dlopen(kClientLibrary, RTLD_NOW | RTLD_GLOBAL);
  return handle;
}

template <typename Fn>
Fn* Real(const char* name) {
  void* library = ClientLibrary();
  return library ? reinterpret_cast<Fn*>(dlsym(library, name)) : nullptr;
}

// Without the library no connection handle is ever made (mysql_init fails),
// so the other entry points only answer as for a failed call.
#define KOLVAR_REAL(name) static auto* const real = Real<decltype(name)>(#name)

}  // namespace

extern "C" {

MYSQL* STDCALL mysql_init(MYSQL* mysql) {
  KOLVAR_REAL(mysql_init);
  return real ? real(mysql) : nullptr;
}

my_bool STDCALL mysql_thread_init(void) {
  KOLVAR_REAL(mysql_thread_init);
  return real ? real() : 1;
}

void STDCALL mysql_thread_end(void) {
  KOLVAR_REAL(mysql_thread_end);
  if (real) real();
}

MYSQL* STDCALL mysql_real_connect(MYSQL* mysql, const char* host, const char* user, const char* passwd, const char* db,
                                  unsigned int port, const char* unix_socket, unsigned long clientflag) {
  KOLVAR_REAL(mysql_real_connect);
  return real ? real(mysql, host, user, passwd, db, port, unix_socket, clientflag) : nullptr;
}

int STDCALL mysql_options(MYSQL* mysql, enum mysql_option option, const void* arg) {
  KOLVAR_REAL(mysql_options);
  return real ? real(mysql, option, arg) : 1;
}

void STDCALL mysql_close(MYSQL* sock) {
  KOLVAR_REAL(mysql_close);
  if (real) real(sock);
}

unsigned int STDCALL mysql_errno(MYSQL* mysql) {
  KOLVAR_REAL(mysql_errno);
  return real ? real(mysql) : 2000;  // CR_UNKNOWN_ERROR
}

const char* STDCALL mysql_error(MYSQL* mysql) {
  KOLVAR_REAL(mysql_error);
  return real ? real(mysql) : "cannot load the database client library";
}

int STDCALL mysql_query(MYSQL* mysql, const char* q) {
  KOLVAR_REAL(mysql_query);
  return real ? real(mysql, q) : 1;
}

int STDCALL mysql_real_query(MYSQL* mysql, const char* q, unsigned long length) {
  KOLVAR_REAL(mysql_real_query);
  return real ? real(mysql, q, length) : 1;
}

int STDCALL mysql_send_query(MYSQL* mysql, const char* q, unsigned long length) {
  KOLVAR_REAL(mysql_send_query);
  return real ? real(mysql, q, length) : 1;
}

my_bool STDCALL mysql_read_query_result(MYSQL* mysql) {
  KOLVAR_REAL(mysql_read_query_result);
  return real ? real(mysql) : 1;
}

my_socket STDCALL mysql_get_socket(MYSQL* mysql) {
  KOLVAR_REAL(mysql_get_socket);
  return real ? real(mysql) : -1;
}

MYSQL_RES* STDCALL mysql_store_result(MYSQL* mysql) {
  KOLVAR_REAL(mysql_store_result);
  return real ? real(mysql) : nullptr;
}

MYSQL_ROW STDCALL mysql_fetch_row(MYSQL_RES* result) {
  KOLVAR_REAL(mysql_fetch_row);
  return real ? real(result) : nullptr;
}

unsigned long* STDCALL mysql_fetch_lengths(MYSQL_RES* result) {
  KOLVAR_REAL(mysql_fetch_lengths);
  return real ? real(result) : nullptr;
}

void STDCALL mysql_free_result(MYSQL_RES* result) {
  KOLVAR_REAL(mysql_free_result);
  if (real) real(result);
}

void STDCALL mysql_data_seek(MYSQL_RES* result, unsigned long long offset) {
  KOLVAR_REAL(mysql_data_seek);
  if (real) real(result, offset);
}

unsigned int STDCALL mysql_num_fields(MYSQL_RES* res) {
  KOLVAR_REAL(mysql_num_fields);
  return real ? real(res) : 0;
}

unsigned int STDCALL mysql_field_count(MYSQL* mysql) {
  KOLVAR_REAL(mysql_field_count);
  return real ? real(mysql) : 0;
}

int STDCALL mysql_next_result(MYSQL* mysql) {
  KOLVAR_REAL(mysql_next_result);
  return real ? real(mysql) : -1;
}

my_ulonglong STDCALL mysql_num_rows(MYSQL_RES* res) {
  KOLVAR_REAL(mysql_num_rows);
  return real ? real(res) : 0;
}

my_ulonglong STDCALL mysql_insert_id(MYSQL* mysql) {
  KOLVAR_REAL(mysql_insert_id);
  return real ? real(mysql) : 0;
}

unsigned long STDCALL mysql_real_escape_string(MYSQL* mysql, char* to, const char* from, unsigned long length) {
  KOLVAR_REAL(mysql_real_escape_string);
  return real ? real(mysql, to, from, length) : static_cast<unsigned long>(-1);
}

void STDCALL mysql_get_character_set_info(MYSQL* mysql, MY_CHARSET_INFO* cs) {
  KOLVAR_REAL(mysql_get_character_set_info);
  if (real) real(mysql, cs);
}

int STDCALL mysql_set_character_set(MYSQL* mysql, const char* csname) {
  KOLVAR_REAL(mysql_set_character_set);
  return real ? real(mysql, csname) : 1;
}

my_bool STDCALL mysql_autocommit(MYSQL* mysql, my_bool mode) {
  KOLVAR_REAL(mysql_autocommit);
  return real ? real(mysql, mode) : 1;
}

my_bool STDCALL mysql_commit(MYSQL* mysql) {
  KOLVAR_REAL(mysql_commit);
  return real ? real(mysql) : 1;
}

my_bool STDCALL mysql_rollback(MYSQL* mysql) {
  KOLVAR_REAL(mysql_rollback);
  return real ? real(mysql) : 1;
}

int STDCALL mysql_shutdown(MYSQL* mysql, enum mysql_enum_shutdown_level shutdown_level) {
  KOLVAR_REAL(mysql_shutdown);
  return real ? real(mysql, shutdown_level) : 1;
}

}  // extern "C"
