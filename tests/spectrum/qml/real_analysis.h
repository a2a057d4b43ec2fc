#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

namespace vexo::test_spectrum {

// Runs a real spectral analysis of a generated vibration clip and puts its result into a
// controller double the way the spectrum controller publishes it, so that the views can be
// grabbed on real numbers. run() takes a SpectrumControllerDouble.
class RealAnalysis : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A 203 x 121 clip of 257 frames at 100 fps whose left part vibrates at 7.8125 Hz (bin 20
    // of 256) by 0.3 px while the right part stands still. Returns {ok, error, frequencyHz}.
    Q_INVOKABLE QVariantMap run(QObject* target);
    // Where a test keeps its grabs of the views: the test's temporary folder.
    Q_INVOKABLE QString outputPath(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

} // namespace vexo::test_spectrum
