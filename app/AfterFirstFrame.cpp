/*
 * Holds back a start-up step until the main window's first paint pass is done. The first trigger
 * runs it: operator input, that paint pass, or the single-shot timer. The constructor installs an
 * application-wide filter and starts the timer. eventFilter watches events and calls RunNow, which
 * is the only place the step runs. RunNow empties step_ first and removes the filter, so any later
 * trigger returns at once.
 */
#include "app/AfterFirstFrame.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <exception>
#include <utility>

#include "platform/vcl/Application.h"

namespace {

// Only press-like input counts, so releases and mouse moves never trigger the step.
bool IsOperatorInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: return true;
    default: return false;
  }
}

}  // namespace

AfterFirstFrame::AfterFirstFrame(QWidget& mainWindow, std::function<void()> step, int latestMs)
    : mainWindow_(mainWindow), step_(std::move(step)) {
  // Application-wide: the first frame is painted by the window's children too,
  // and input may reach any window.
  qApp->installEventFilter(this);
  latest_.setSingleShot(true);
  connect(&latest_, &QTimer::timeout, this, [this] { RunNow(); });
  latest_.start(latestMs);
}

AfterFirstFrame::~AfterFirstFrame() {
  if (qApp) qApp->removeEventFilter(this);
}

void AfterFirstFrame::RunNow() {
  if (!step_) return;
  latest_.stop();
  qApp->removeEventFilter(this);
  const std::function<void()> step = std::exchange(step_, nullptr);
  try {
    step();
  } catch (const std::exception& e) {
    if (auto* app = vcl::Application()) app->ShowException(&e);
    QCoreApplication::exit(0);
  } catch (...) {
    if (auto* app = vcl::Application()) app->ShowException(nullptr);
    QCoreApplication::exit(0);
  }
}

bool AfterFirstFrame::eventFilter(QObject* watched, QEvent* event) {
  if (IsOperatorInput(event->type())) {
    RunNow();
  } else if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
             static_cast<QWidget*>(watched)->window() == &mainWindow_) {
    // The whole frame is painted in this pass; the step comes after it.
    painted_ = true;
    // The zero-length timer lets the rest of this paint pass, the children's paints included,
    // finish before the step. painted_ makes sure only one call is queued.
    QTimer::singleShot(0, this, [this] { RunNow(); });
  }
  // The event is never consumed, so input that triggered the step still reaches its target
  // afterwards.
  return QObject::eventFilter(watched, event);
}
