/*
 * Drives the spectrum QML views inside a real window and checks label placement, zooming, band
 * selection, the context menu and the pixels drawn. A clip with two known tones is written once.
 * prepare() opens it and runs an analysis, either the controller's own or a scripted one with
 * peaks at chosen bins, and show() then loads a QML component bound to that controller. The
 * helpers turn frequencies into window points and send wheel events, and results are read back
 * through the item's properties. prepare() has to come before show(), and cleanup() tears both
 * down between tests. The label layout script is tested alone, without a controller or window.
 */
#include "spectrum_fixtures.h"

#include "app/controllers/spectrum_controller.h"
#include "tests/app/workflow_fixture.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace vexo;
using namespace vexo::test_spectrum;
using vexo::project_data::CancellationCallback;
using vexo::project_data::FrequencyCandidate;
using vexo::project_data::SpectrumAnalysisRequest;
using vexo::project_data::SpectrumResult;
using vexo::ui::controllers::SpectrumController;

namespace {

constexpr int kWaitMs = 60000;

// A successful result of 128 bins at 100 fps with candidates at the given bins.
SpectrumResult scripted(const SpectrumAnalysisRequest& request, QList<int> bins)
{
    SpectrumResult r;
    r.request = request;
    r.succeeded = true;
    r.fftSize = 256;
    r.sampleCount = 256;
    // At 100 fps this is 100 / 256 = 0.390625 Hz, the same value the tests compute as step. Both
    // agree only while the request carries a capture rate of 100.
    r.binWidthHz = request.videoInfo.captureFrameRate / 256.0;
    // The low floor leaves the scripted bins 50 times higher than their neighbours. The vector
    // must be sized before the loop writes by index, and the bins passed in must lie in 0..127
    // because the index is not checked.
    r.spectrum.assign(128, 0.02);
    r.spectrum[0] = 0.0;
    for (int b : bins) {
        r.spectrum[std::size_t(b)] = 1.0;
        FrequencyCandidate c;
        c.frequencyHz = b * r.binWidthHz;
        c.relativePower = 1.0;
        // The limits lie half a bin to each side: bin 20 gives 7.8125 Hz with limits of about
        // 7.617 and 8.008 Hz.
        c.lowerHz = (b - 0.5) * r.binWidthHz;
        c.upperHz = (b + 0.5) * r.binWidthHz;
        r.candidates.push_back(c);
    }
    // A new QImage has uninitialised pixels, so it is filled to make the frame the same on each
    // run.
    r.firstFrame = QImage(64, 64, QImage::Format_RGBA8888);
    r.firstFrame.fill(Qt::gray);
    return r;
}

} // namespace

// Fixture whose members are rebuilt for each test that calls prepare() and show(); only the
// temporary directory and the clip path last for the whole run. The declaration order matters too:
// members are destroyed in reverse, so the window and engine go before the controller, and the
// controller before the workflow it points into.
class TestSpectrumPlots : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_clip;
    std::unique_ptr<test_app::Workflow> m_workflow;
    std::unique_ptr<SpectrumController> m_spectrum;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Set by show() and cleared by cleanup(). The helpers below use it without a null check, so
    // they may run only after show() has succeeded.
    QQuickItem* m_item = nullptr;

    // With an empty list the controller keeps its own runner and the clip itself is analysed;
    // otherwise scripted() supplies the result. It returns once the analysis has finished.
    void prepare(QList<int> bins)
    {
        m_workflow = std::make_unique<test_app::Workflow>();
        // The controller receives raw pointers into the workflow, so the workflow must exist first
        // and outlive it.
        m_spectrum = std::make_unique<SpectrumController>(
            &m_workflow->session, &m_workflow->fragment, &m_workflow->settings, &m_workflow->runtime,
            &m_workflow->playback, m_workflow->preview.get(), m_workflow->exporter.get());
        QString error;
        QVERIFY2(test_app::openClip(*m_workflow, m_clip, &error), qPrintable(error));
        if (!bins.isEmpty()) {
            // Must be installed before startAnalysis(). The bins are captured by value, so the
            // runner does not depend on the lifetime of this function's parameter.
            m_spectrum->setAnalysisRunner([bins](const SpectrumAnalysisRequest& request,
                                                 const CancellationCallback&,
                                                 const std::function<void(double)>&) {
                return scripted(request, bins);
            });
        }
        QVERIFY(m_spectrum->startAnalysis(100.0, 1, 0));
        // The wait handles events while it polls. The end of busy() does not tell success from
        // failure, so ready() is checked separately and the controller's message is reported.
        QTRY_VERIFY_WITH_TIMEOUT(!m_spectrum->busy(), kWaitMs);
        QVERIFY2(m_spectrum->ready(), qPrintable(m_spectrum->errorMessage()));
    }

    // Returns null if the component cannot be created or the window is not exposed in time. The
    // engine is kept in a member because the created item needs it for as long as it is in use.
    QQuickItem* show(const QString& component, QSize size)
    {
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent c(m_engine.get(), QUrl(QStringLiteral("qrc:/ui/qml/components/%1.qml").arg(component)));
        // Initial properties are set before the component completes, so its first bindings already
        // see the controller.
        QObject* object = c.createWithInitialProperties(
            {{QStringLiteral("spectrum"), QVariant::fromValue<QObject*>(m_spectrum.get())}});
        if (!object) {
            qWarning() << c.errors();
            return nullptr;
        }
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_item = qobject_cast<QQuickItem*>(object);
        // An item is rendered only when it belongs to a window's item tree. It stays at the
        // origin, which lets the tests use item coordinates as window coordinates.
        m_item->setParentItem(m_window->contentItem());
        m_item->setSize(QSizeF(size));
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        return m_item;
    }

    // Waits until the item's paint counter exceeds the given value; the default waits for the
    // first paint. Returns false on timeout.
    bool waitPainted(int after = 0)
    {
        return QTest::qWaitFor([&] { return m_item->property("paintCount").toInt() > after; }, kWaitMs);
    }

    double viewSpan() const
    {
        return m_item->property("viewUpper").toDouble() - m_item->property("viewLower").toDouble();
    }

    // Maps a frequency linearly from the visible range to the plot's width, at half the plot's
    // height. With a plot from 40 to 240 px and a view of 0 to 100 Hz, 25 Hz lands at x = 90. The
    // result holds only for the current view, so it must be computed again after each zoom or
    // reset.
    QPoint atFrequency(double f) const
    {
        const double left = m_item->property("plotLeft").toDouble();
        const double right = m_item->property("plotRight").toDouble();
        const double lower = m_item->property("viewLower").toDouble();
        const double upper = m_item->property("viewUpper").toDouble();
        const double top = m_item->property("plotTop").toDouble();
        const double bottom = m_item->property("plotBottom").toDouble();
        return QPoint(int(std::lround(left + (f - lower) / (upper - lower) * (right - left))),
                      int((top + bottom) / 2));
    }

    void wheel(QPoint at, int delta)
    {
        // An angle delta of 120 is one notch of a common mouse wheel, and its sign gives the
        // direction. sendEvent() delivers at once, so the view can be read straight after the
        // call.
        QWheelEvent event(QPointF(at), QPointF(m_window->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_window.get(), &event);
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(m_dir.isValid());
        MotionClip clip;
        // The tones sit at bins 20 and 45, which grabShowsLabelledPeaks() expects to find again in
        // the analysis of this clip.
        clip.displacement = binTones({{20.0, 0.25}, {45.0, 0.15}}, 256);
        VideoInfo info;
        QString error;
        m_clip = m_dir.filePath("tones.nut");
        QVERIFY2(writeMotionClip(m_clip, clip, &info, &error), qPrintable(error));
    }

    // Runs after each test function and each data row. The order goes from user to used: the
    // window, then the engine, then the controller the QML refers to, and last the workflow.
    void cleanup()
    {
        m_item = nullptr;
        m_window.reset();
        m_engine.reset();
        m_spectrum.reset();
        m_workflow.reset();
    }

    void labelLayout_data()
    {
        QTest::addColumn<QList<double>>("frequencies");
        QTest::addColumn<int>("rows");
        QTest::addRow("three at one frequency") << QList<double>{10.0, 10.0, 10.0} << 1;
        // "5.00" is 4 * 6 + 8 = 32 px wide, so a row holds floor((200 + 8) / 40) = 5 labels and
        // eight of them need a second row.
        QTest::addRow("eight at one frequency overflow") << QList<double>{5, 5, 5, 5, 5, 5, 5, 5} << 2;
        QTest::addRow("outside the view is left out") << QList<double>{-1.0, 10.0, 200.0} << 1;
    }

    void labelLayout()
    {
        QFETCH(QList<double>, frequencies);
        QFETCH(int, rows);
        QQmlEngine engine;
        QQmlComponent c(&engine);
        // The stub measures 6 px per character, which makes the expected widths independent of
        // installed fonts. The layout gets a view of 0 to 100 Hz on a plot from 40 to 240 px.
        c.setData("import QtQml\n"
                  "import \"qrc:/ui/qml/components/PeakLabelLayout.js\" as L\n"
                  "QtObject {\n"
                  "  function run(frequencies) {\n"
                  "    const stub = { measureText: function (t) { return { width: 6 * t.length } } }\n"
                  "    const c = frequencies.map(function (f) { return { frequencyHz: f } })\n"
                  "    return L.layout(stub, c, 0, 100, 40, 240, function (f) { return f.toFixed(2) })\n"
                  "  }\n"
                  "}\n", QUrl(QStringLiteral("qrc:/test/layout.qml")));
        std::unique_ptr<QObject> object(c.create());
        QVERIFY2(object, qPrintable(c.errorString()));
        QVariant out;
        // Functions written in QML take and return QVariant when called through the meta-object
        // system, hence the wrapped list.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "run", Q_RETURN_ARG(QVariant, out),
                                          Q_ARG(QVariant, QVariant::fromValue(frequencies))));
        const QVariantMap result = out.toMap();
        const QVariantList labels = result.value("labels").toList();
        QCOMPARE(result.value("rowCount").toInt(), rows);
        int inView = 0;
        for (double f : frequencies)
            inView += (f >= 0 && f <= 100) ? 1 : 0;
        // Labels that do not fit in one row must move to another row, not disappear; only
        // frequencies outside the view are dropped.
        QCOMPARE(labels.size(), inView);
        // Each label: "10.00" is 30 px wide + 8 = 38; a row holds floor((200 + 8) / 46) = 4.
        for (int i = 0; i < labels.size(); ++i) {
            const QVariantMap l = labels[i].toMap();
            QCOMPARE(l.value("width").toDouble(), 6.0 * l.value("text").toString().size() + 8.0);
            QVERIFY(l.value("centerX").toDouble() - l.value("width").toDouble() / 2 >= 40.0 - 1e-9);
            QVERIFY(l.value("centerX").toDouble() + l.value("width").toDouble() / 2 <= 240.0 + 1e-9);
            if (i > 0) {
                const QVariantMap previous = labels[i - 1].toMap();
                if (previous.value("row") == l.value("row")) {
                    // Stored right to left, 8 px between boxes.
                    const double gapBetween = previous.value("centerX").toDouble()
                        - previous.value("width").toDouble() / 2
                        - (l.value("centerX").toDouble() + l.value("width").toDouble() / 2);
                    QVERIFY2(std::abs(gapBetween - 8.0) < 1e-9 || gapBetween > 8.0,
                             qPrintable(QString::number(gapBetween)));
                    // When all frequencies are equal the labels crowd around one point, so the gap
                    // must be exactly the minimum. Labels of distant peaks may lie further apart.
                    if (frequencies.count(frequencies.first()) == frequencies.size())
                        QCOMPARE(gapBetween, 8.0);
                }
            }
        }
    }

    // The steps build on each other: the view left by one gesture and the running count of
    // selections are the starting point of the next.
    void gestures()
    {
        prepare({20, 40});
        QVERIFY(show(QStringLiteral("SpectrumPlot"), QSize(640, 320)));
        QVERIFY(waitPainted());
        QSignalSpy selected(m_item, SIGNAL(bandSelected(double, double)));
        // The spy only records the signal; this connection also passes each selected band on to
        // the controller.
        QObject::connect(m_item, SIGNAL(bandSelected(double, double)), m_spectrum.get(),
                         SLOT(setSelectedBand(double, double)));
        const double step = 100.0 / 256.0;
        // The full view starts at bin 1, not at zero, and ends at 50 Hz, half the frame rate: 50 -
        // 0.390625 = 49.609375 Hz.
        const double full = 50.0 - step;
        QCOMPARE(viewSpan(), full);

        // Wheel zoom: never below 4 steps, never beyond the full span.
        for (int i = 0; i < 40; ++i)
            wheel(atFrequency(20 * step), 120);
        // 4 steps are 1.5625 Hz, a zoom factor of 31.75. The loop sends more notches than needed
        // so that the limit itself is tested, and the pointer position is recomputed as the view
        // shifts.
        QCOMPARE(viewSpan(), 4 * step);
        QVERIFY(m_item->property("viewLower").toDouble() >= step - 1e-9);
        for (int i = 0; i < 60; ++i)
            wheel(atFrequency(20 * step), -120);
        QVERIFY(std::abs(viewSpan() - full) < 1e-9);
        QCOMPARE(m_item->property("viewLower").toDouble(), step);

        // A click selects the one-bin band, but only after the double-click interval.
        QObject* timer = m_item->findChild<QObject*>(QStringLiteral("clickTimer"));
        QVERIFY(timer);
        const QPoint at30 = atFrequency(30 * step);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at30);
        // The running timer together with the zero count shows that the click is held back, since
        // it could still become a double click.
        QVERIFY(timer->property("running").toBool());
        QCOMPARE(selected.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(selected.count(), 1, kWaitMs);
        // Half a step above the lower limit is the centre of the one-bin band. A bin is only about
        // 5 px wide here, so rounding to whole pixels may shift the result, and less than one bin
        // of error is accepted.
        const double clicked = selected.first().at(0).toDouble() + step / 2;
        QVERIFY(std::abs(selected.first().at(1).toDouble() - selected.first().at(0).toDouble() - step) < 1e-9);
        QVERIFY(std::abs(clicked - 30 * step) < step);

        // A double click resets the view and selects nothing; its second release starts no timer.
        for (int i = 0; i < 5; ++i)
            wheel(atFrequency(20 * step), 120);
        // Makes sure the view really is zoomed in, as the reset below would otherwise prove
        // nothing.
        QVERIFY(viewSpan() < full);
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, atFrequency(25 * step));
        // A timer still running here would emit a selection later, after the count below had
        // already been checked.
        QVERIFY(!timer->property("running").toBool());
        QVERIFY(std::abs(viewSpan() - full) < 1e-9);
        QCOMPARE(selected.count(), 1);

        // A drag over more than 3 px selects and zooms to the dragged band.
        const QPoint from = atFrequency(10 * step);
        const QPoint to = atFrequency(16 * step);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        // This first move stays within the 3 px threshold; only the next one turns the press into
        // a drag.
        QTest::mouseMove(m_window.get(), from + QPoint(2, 0));
        QTest::mouseMove(m_window.get(), to);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to);
        // A drag selects on release, without the delay of a click, so the count is compared
        // directly.
        QCOMPARE(selected.count(), 2);
        const double lower = selected.last().at(0).toDouble();
        const double upper = selected.last().at(1).toDouble();
        QVERIFY(lower < 10.5 * step && upper > 15.5 * step);
        QCOMPARE(m_item->property("viewLower").toDouble(), lower);
        QCOMPARE(m_item->property("viewUpper").toDouble(), upper);
        QVERIFY(!timer->property("running").toBool());

        // Right click: outside the selected band no menu, inside it the band menu.
        QObject* menu = m_item->findChild<QObject*>(QStringLiteral("bandMenu"));
        QVERIFY(menu);
        // The drag left the view zoomed to about bins 10 to 16. Bin 40 has a position inside the
        // plot only after the reset.
        QMetaObject::invokeMethod(m_item, "resetView");
        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, atFrequency(40 * step));
        QVERIFY(!menu->property("visible").toBool());
        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, atFrequency((lower + upper) / 2));
        QTRY_VERIFY(menu->property("visible").toBool());
    }

    void grabShowsLabelledPeaks()
    {
        prepare({});
        QVERIFY(m_spectrum->candidates().size() >= 2);
        QVERIFY(show(QStringLiteral("SpectrumPlot"), QSize(720, 320)));
        QVERIFY(waitPainted());
        const QVariantMap layout = m_item->property("labelLayout").toMap();
        const QVariantList labels = layout.value("labels").toList();
        // Each candidate must get a label, including those moved to lower rows.
        QCOMPARE(labels.size(), m_spectrum->candidates().size());
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        image.save(m_dir.filePath("spectrum_plot.png"));
        // The copy in the temporary directory goes away with it; this variable names a path where
        // the image is kept.
        if (qEnvironmentVariableIsSet("VEXO_KEEP_GRAB"))
            image.save(qEnvironmentVariable("VEXO_KEEP_GRAB"));
        const double bottom = m_item->property("plotBottom").toDouble();
        const QColor viewport(0x0C, 0x10, 0x15);
        for (const QVariant& v : labels) {
            const QVariantMap l = v.toMap();
            // Some text pixel inside the label box differs from the background.
            const int y0 = int(bottom + 30 + 24 * l.value("row").toInt());
            const int cx = int(l.value("centerX").toDouble());
            const int half = int(l.value("width").toDouble() / 2) - 2;
            bool drawn = false;
            for (int y = y0; y < y0 + 14 && !drawn; ++y)
                for (int x = cx - half; x < cx + half && !drawn; ++x)
                    drawn = QColor(image.pixel(x, y)) != viewport;
            QVERIFY2(drawn, qPrintable(l.value("text").toString()));
        }
        // The two tones of the clip are the labelled candidates.
        const double step = 100.0 / 256.0;
        QList<int> bins;
        // Rounding to the nearest bin tolerates a peak estimate between bins: 7.9 Hz / 0.390625 =
        // 20.2 becomes bin 20.
        for (const QVariant& c : m_spectrum->candidates())
            bins.append(int(std::lround(c.toMap().value("frequencyHz").toDouble() / step)));
        QVERIFY(bins.contains(20) && bins.contains(45));
    }

    void otherViewsLoad_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addRow("local spectrum") << "LocalSpectrumPlot";
        QTest::addRow("bands") << "SpectrumBands";
        QTest::addRow("trace") << "DiagnosticTracePlot";
    }

    void otherViewsLoad()
    {
        QFETCH(QString, component);
        prepare({});
        QVERIFY(show(component, QSize(720, 480)));
        if (component != QLatin1String("SpectrumBands"))
            QVERIFY(waitPainted());
        QVERIFY(!m_item->property("helpTitle").toString().isEmpty());
        // The help text must hold at least one blank line, which separates its paragraphs.
        QVERIFY(m_item->property("helpText").toString().contains(QStringLiteral("\n\n")));
        if (component == QLatin1String("DiagnosticTracePlot")) {
            // The samples may still be missing after the first paint, so they are polled for
            // before the summary is checked.
            QTRY_VERIFY_WITH_TIMEOUT(m_item->property("windowData").toMap().value("samples").toList().size() > 0, kWaitMs);
            QVERIFY(m_item->property("intervalSummary").toString().startsWith(QStringLiteral("Spectrum interval: ")));
        }
        QVERIFY(!m_window->grabWindow().isNull());
    }
};

// The class is declared in a source file, so its moc output has to be included here, after the
// full declaration.
QTEST_MAIN(TestSpectrumPlots)
#include "tst_spectrum_plots.moc"
