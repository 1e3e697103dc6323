/*
 * Builds the texts a manager shows when it cannot take its folder lock or loses it, and runs the
 * refusing manager's short life. ProblemOf turns the lock's errno into a reason and an optional
 * remedy. ManagerRefusal and ManagerLockLost wrap that reason in their own framing. RefuseManager
 * makes a bare application object, shows the text from its message loop and returns 1.
 */
#include "app/SecondManager.h"

#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <string>

#include "app/StartupBoxes.h"
#include "app/StartupProbe.h"
#include "manager/FileErrors.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"

namespace {

AnsiString LockFileName() { return platform::ProgramFile("Kolvar.lock"); }

// A file's permission bits as `ls` and chmod write them: "0666".
std::string OctalMode(mode_t mode) {
  // The mode is masked to 07777, so at most four octal digits plus the terminator fit. For
  // example, 0644 gives "0644" and 04755 gives "4755".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

struct LockProblem {
  AnsiString reason;
  AnsiString remedy;
};

// ELOOP, EISDIR, EINVAL and EMLINK mean something unusable sits at the name, so all four share the
// remedy of removing it. ESTALE names its own remedy.
LockProblem ProblemOf(int error) {
  const AnsiString removeIt = Cp("Удалите то, что лежит под этим именем, и запустите менеджер снова.");
  switch (error) {
    case ELOOP: return {Cp("на его месте ссылка"), removeIt};
    case EISDIR: return {Cp("на его месте папка"), removeIt};
    case EINVAL: return {Cp("на его месте не обычный файл (канал FIFO, сокет или устройство)"), removeIt};
    case EMLINK: return {Cp("у файла есть и другие имена (жёсткие ссылки)"), removeIt};
    case ESTALE:
      return {Cp("файл под этим именем всё время заменяли другим"),
              Cp("Выясните, какая программа удаляет или заменяет этот файл, и запустите менеджер снова.")};
    case EACCES:
    case EPERM: {
      // For EACCES and EPERM the lock file is examined to choose among four cases. A missing file
      // means the folder is not writable. Another owner gets the uid shown, for example "(uid
      // 1001)". With EPERM on an owned file the mode is shown. Anything else falls back to the
      // generic text with no remedy.
      platform::FileInfo info;
      platform::files().Status(ManagerLockFile(), info, false);
      if (info.type == platform::FileType::Missing)
        return {Cp("этому пользователю нельзя создавать файлы в папке"),
                Cp("Запустите менеджер от имени пользователя, который может писать в эту папку.")};
      if (info.owner != geteuid())
        return {Cp("файл принадлежит другому пользователю (uid ") + std::to_string(info.owner) + ")",
                Cp("Запустите менеджер от имени владельца папки или один раз от имени root: root отдаёт этот "
                   "файл владельцу папки.")};
      if (error == EPERM)
        return {
            Cp("файл могут открыть и пользователи, которым нельзя писать в папку (права ") + OctalMode(info.mode) + ")",
            Cp("Удалите этот файл или запустите менеджер один раз от имени root: root заменяет его файлом "
               "владельца папки.")};
      return {FileErrorText(error), {}};
    }
    default: return {FileErrorText(error), {}};
  }
}

}  // namespace

std::filesystem::path ManagerLockFile() { return platform::SysPath(LockFileName()); }

AnsiString ManagerRefusal(const platform::InstanceLock& lock) {
  using State = platform::InstanceLock::State;
  // An empty text stands for a held lock. ProgramMain asks for a refusal only when the lock is not
  // held.
  if (lock.state() == State::Held) return {};
  if (lock.state() == State::HeldElsewhere)
    return Cp("Менеджер баз данных Zemtar уже запущен для папки\n\"") + platform::ProgramFolder() +
           Cp("\".\n\nПерейдите в его окно: второй менеджер той же папки не запускается,\n"
              "чтобы изменения одного не отменялись другим.");
  // Any state other than Held and HeldElsewhere is a failure whose errno the lock keeps.
  const LockProblem problem = ProblemOf(lock.Error());
  AnsiString text = Cp("Менеджер баз данных Zemtar не может работать с папкой\n\"") + platform::ProgramFolder() +
                    Cp("\":\nне удалось открыть файл блокировки\n\"") + LockFileName() + Cp("\".\nПричина: ") +
                    problem.reason +
                    Cp(".\n\nПо этому файлу менеджер узнаёт, что другой менеджер той же папки уже работает:\n"
                       "без него второй отменял бы изменения первого.");
  // The remedy is added only when ProblemOf gave one, so generic errors end with the explanation.
  if (!problem.remedy.empty()) text += "\n\n" + problem.remedy;
  return text;
}

AnsiString ManagerLockLost(const platform::InstanceLock& lock) {
  AnsiString text = Cp("Файл блокировки\n\"") + LockFileName() +
                    Cp("\"\nбыл удалён или заменён, пока работал этот менеджер баз данных Zemtar папки\n\"") +
                    platform::ProgramFolder() + "\".\n\n";
  // The lost-lock text either sends the operator to the other manager or gives the reason the lock
  // could not be taken again. Both versions end by saying this manager closes.
  if (lock.state() == platform::InstanceLock::State::HeldElsewhere) {
    text += Cp("Теперь папку держит другой менеджер: перейдите в его окно.");
  } else {
    const LockProblem problem = ProblemOf(lock.Error());
    text += Cp("Снова взять блокировку не удалось.\nПричина: ") + problem.reason + ".";
    if (!problem.remedy.empty()) text += "\n" + problem.remedy;
  }
  return text + Cp("\n\nЭтот менеджер закрывается, больше ничего не изменив.");
}

int RefuseManager(int argc, char** argv, const AnsiString& text) {
  vcl::TApplication app(argc, argv);
  app.SetTitle(Cp("Zemtar Менеджер БД"));
  // Installed before the box, so under the probe ShowError returns at once and the box is listed.
  AnswerStartupBoxes();
  // The box shows from the message loop, as every box of the program does.
  QTimer::singleShot(0, &app, [text] {
    vcl::ShowError(nullptr, text);
    // With the start-up probe the box was answered at once: the probe lists
    // it and ends the run.
    if (StartupProbeRequested()) ArmStartupProbe();
    else QCoreApplication::quit();
  });
  vcl::TApplication::exec();
  // The result is always 1, whatever exec returned.
  return 1;
}
