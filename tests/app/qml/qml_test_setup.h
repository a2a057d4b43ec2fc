#pragma once

#include <QObject>
#include <QTranslator>

#include <memory>
#include <vector>

namespace vexo::test_app {

// Prepares a Qt Quick Test run as the program prepares its window: the "Basic" style, the frame
// items of "VexoZavara.Ui" and the translation catalogues of the system locale.
class QmlTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable();

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};

} // namespace vexo::test_app
