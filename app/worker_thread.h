#pragma once

#include "pipeline_job.h"

#include <QThread>

class QObject;
class QString;

namespace vexo::ui {

// The long-lived worker of a GUI-thread controller: a QObject without parent that lives on
// the controller's own thread and is deleted there when the thread finishes.

// Names thread, moves worker onto it and has the thread's finish delete the worker. The caller
// connects the worker's replies and then starts the thread.
void adoptWorker(QThread& thread, QObject* worker, const QString& threadName);

// Raises the running run's cancel flag (may be null), drops the worker's connections to
// receiver, so no further reply reaches it, and waits without time limit for the running call
// to return and the thread to finish; the worker is deleted with the thread.
void stopWorkerThread(QThread& thread, QObject* worker, QObject* receiver,
                      const RunCancelFlag& cancelFlag);

} // namespace vexo::ui
