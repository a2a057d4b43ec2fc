#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QTranslator>

#include <memory>
#include <vector>

namespace vexo::test_spectrum {

// Frames for the views under test: the views show QImages, which QML cannot make itself.
class TestFrames : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A frame of the given size split into four coloured quadrants, so that a crop shows which
    // part of the frame is on screen. A size below 1 gives a null image.
    Q_INVOKABLE QImage quadrants(int width, int height) const;
    Q_INVOKABLE QColor pixel(const QImage& image, int x, int y) const;
};

// Prepares a Qt Quick Test run of the spectrum views as the program prepares its window: the
// "Basic" style, the frame items of "VexoZavara.Ui", the translation catalogues of the system
// locale, and in "VexoTest" the controller double, the frame helper, the vibration clip writer
// and the application controller.
class SpectrumViewsSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable();

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};

} // namespace vexo::test_spectrum
