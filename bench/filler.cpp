// Records per second of the test-data filler writing 5,000 records with
// 20 KB images (a click on "Заполнить", one transaction per record), against
// the same rows loaded by the `mariadb` client from one SQL file in one
// transaction.
#include <fcntl.h>
#include <mysql.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "diagnostics/Fdb_filler.h"
#include "diagnostics/Fdb_filler_records.h"
#include "diagnostics/Fdb_filler_samples.h"
#include "manager/Zemtar_misc.h"
#include "platform/Env.h"
#include "platform/vcl/QtText.h"
#include "tests/diagnostics/FillerServer.h"
#include "tests/support/BenchApplication.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

// Measures how fast the test-data filler's click writes kRecords records with kImageSize-byte
// images, then empties the tables and times the mariadb client loading the same rows from one SQL
// file. Both loads run against one FillerServer. The sample images are made from SampleName and
// SampleBytes, so the image files and the SQL file share their content for each sample number. A
// run counts only if the filler shows its one expected message and each load leaves exactly
// kRecords rows in images.
extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// Record r takes sample r % 100, so each of the 100 images is used 50 times.
constexpr int kRecords = 5000;
constexpr int kSamples = 100;
constexpr std::size_t kImageSize = 20 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// For k = 7 the name is "B007KM77". k stays below 1000 here, so the 16-byte buffer holds the eight
// characters and the terminator.
std::string SampleName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "B%03dKM77", k);
  return name;
}

// Byte i is (31·i + k) mod 256, so for k = 1 the image starts 1, 32, 63. The same k always gives
// the same 20,480 bytes.
std::string SampleBytes(int k) {
  std::string bytes(kImageSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(k)) % 256);
  return bytes;
}

// The filler's click; the records per second, -1 when it did not finish.
double FillerRate(const std::string& samples) {
  ScriptedDialogs dialogs;
  TfmDBFiller filler;
  filler.edRecCount->SetValue(kRecords);
  filler.edImgsPath->setText(vcl::ToQ(samples));
  // The clock stops when the click handler returns. The result counts only if exactly one message
  // was shown and it is the expected text.
  const auto start = Clock::now();
  filler.btnFillClick();
  const double seconds = Seconds(Clock::now() - start);
  if (dialogs.messages().size() != 1 || dialogs.messages()[0].text != Cp("Завершено")) {
    std::fprintf(
        stderr, "the fill failed: %s\n",
        dialogs.messages().empty() ? "no message" : platform::Cp1251ToUtf8(dialogs.messages()[0].text).c_str());
    return -1;
  }
  // For example, 5,000 records in 12.5 s give 400 records per second.
  return kRecords / seconds;
}

std::string Escaped(MYSQL* m, const std::string& bytes) {
  // Escaping can at most double each byte, plus a terminator, so 2n + 1 bytes are enough. The
  // string is then cut to the length returned. The escaping follows the connection's character
  // set, which main sets to cp1251 before calling this.
  std::string out(bytes.size() * 2 + 1, '\0');
  out.resize(mysql_real_escape_string(m, out.data(), bytes.data(), bytes.size()));
  return out;
}

// The filler's rows as one SQL file: the same statements, in one transaction.
void WriteSqlFile(const std::string& path, MYSQL* m) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fputs("SET NAMES cp1251;\nUSE `ZemtarDB`;\nSTART TRANSACTION;\n", out);
  // One timestamp, taken once, serves every row.
  const std::string dateTime = db_filler::DateTimeText(platform::ToDateTimeValue(platform::env().Now()));
  for (int r = 0; r < kRecords; ++r) {
    const int k = r % kSamples;
    const std::string name = SampleName(k);
    const std::string numbers = db_filler::NumbersStatement(dateTime, Escaped(m, name), GetNumberHash(name),
                                                            static_cast<std::int32_t>(kImageSize));
    // LAST_INSERT_ID() ties each image to the numbers row inserted just before it, so the two
    // statements must stay in this order.
    const std::string images =
        "INSERT INTO images (RecID,Image) VALUES (LAST_INSERT_ID(),'" + Escaped(m, SampleBytes(k)) + "');\n";
    std::fputs((numbers + "\n").c_str(), out);
    std::fwrite(images.data(), 1, images.size(), out);
  }
  std::fputs("COMMIT;\n", out);
  std::fclose(out);
}

// `mariadb` with the working account reading the SQL file; the records per
// second, -1 on failure.
double ClientRate(const std::string& sqlFile, const std::string& optionFile) {
  const std::string defaults = "--defaults-extra-file=" + optionFile;
  const std::string port = "--port=" + std::to_string(FillerServer::Port());
  char* argv[] = {const_cast<char*>("mariadb"),
                  const_cast<char*>(defaults.c_str()),
                  const_cast<char*>("--protocol=TCP"),
                  const_cast<char*>("--host=127.0.0.1"),
                  const_cast<char*>(port.c_str()),
                  const_cast<char*>("--default-character-set=cp1251"),
                  nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The SQL file becomes the client's standard input. posix_spawnp finds mariadb on PATH, and the
  // clock includes the client's start.
  posix_spawn_file_actions_addopen(&files, 0, sqlFile.c_str(), O_RDONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "mariadb", &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Seconds(Clock::now() - start);
  // A client stopped by a signal, or one that exits with a non-zero status, counts as a failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return kRecords / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  BenchApplication app(argc, argv);
  ProgramFolderFixture folder(true);
  FillerServer server(folder.path(), 1024);
  if (!server.Start()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  TempDir samples("kolvar-bench-samples");
  for (int k = 0; k < kSamples; ++k) WriteFile(samples / (SampleName(k) + ".jpg"), SampleBytes(k));
  FdbFillerStartup();

  const double filler = FillerRate(samples.path());
  FdbFillerShutdown();

  MysqlConnection owner = server.Owner();
  // The character set must be set before WriteSqlFile, because Escaped uses this connection.
  mysql_set_character_set(owner.get(), "cp1251");
  const std::string written = owner.Scalar("SELECT COUNT(*) FROM images");
  // Both tables are emptied so the client's load starts from empty tables, and the second count
  // holds only its rows.
  owner.Query("TRUNCATE TABLE images");
  owner.Query("TRUNCATE TABLE numbers");
  TempDir work("kolvar-bench-sql");
  WriteSqlFile(work / "records.sql", owner.get());
  const Accounts accounts = ReadAccounts(folder.path());
  // The working account's password goes into an option file, not onto the command line. chmod 0600
  // then limits the file to this user.
  WriteFile(work / "client.cnf", "[client]\nuser=" + accounts.workUser + "\npassword=" + accounts.workPassword + "\n");
  chmod((work / "client.cnf").c_str(), 0600);
  const double client = ClientRate(work / "records.sql", work / "client.cnf");
  const std::string loaded = owner.Scalar("SELECT COUNT(*) FROM images");

  // Scalar returns text, so the row counts are compared with kRecords written as a string.
  if (filler < 0 || client < 0 || written != std::to_string(kRecords) || loaded != std::to_string(kRecords)) {
    std::fprintf(stderr, "a load failed (filler rows %s, client rows %s)\n", written.c_str(), loaded.c_str());
    return 1;
  }
  std::printf("filler, %d records with %zu KB images, one transaction each: %.0f records/s\n", kRecords,
              kImageSize / 1024, filler);
  std::printf("mariadb client, the same rows from one SQL file in one transaction: %.0f records/s\n", client);
  std::printf("ratio filler / client: %.2f\n", filler / client);
  return 0;
}
