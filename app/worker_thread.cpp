/*
 * Ties a worker's life to its thread and shuts both down in order.
 */
#include "worker_thread.h"

#include <QObject>
#include <QString>

namespace vexo::ui {

void adoptWorker(QThread& thread, QObject* worker, const QString& threadName)
{
    thread.setObjectName(threadName);
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
}

void stopWorkerThread(QThread& thread, QObject* worker, QObject* receiver,
                      const RunCancelFlag& cancelFlag)
{
    // The flag goes first: quit() takes effect only after the running call returns to the event
    // loop.
    if (cancelFlag)
        cancelFlag->store(true);
    if (worker)
        QObject::disconnect(worker, nullptr, receiver, nullptr);
    thread.quit();
    thread.wait();
}

} // namespace vexo::ui
