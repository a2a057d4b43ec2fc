/*
 * Tests the two Quick items that draw video frames, one fed by the playback controller's signals
 * and one by an image set directly. Each test starts with a workflow that has already decoded a
 * clip's frame, so an item given its controller has a picture at once. The tests then mostly emit
 * the controller's frame signals by hand with plain coloured images and check the fitted
 * rectangle, the number of change signals and the pixels of a grabbed window.
 */
#include "app/items/register_frame_items.h"
#include "app/items/static_frame_item.h"
#include "app/items/video_frame_item.h"
#include "app/playback/playback_controller.h"
#include "tests/app/workflow_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vexo;
using ui::items::StaticFrameItem;
using ui::items::VideoFrameItem;

namespace {

constexpr int kClipFrames = 30;

QImage solidImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// The colour of the window pixel at the centre of the item, in window coordinates.
QColor grabbedCentre(QQuickView& view, QQuickItem& item)
{
    const QImage grab = view.grabWindow();
    const QPointF centre = item.mapToScene(QPointF(item.width() / 2.0, item.height() / 2.0));
    // The grab is in device pixels while item coordinates are logical, so the centre is scaled by
    // the ratio: (160, 120) is read at (320, 240) when the ratio is 2.
    const qreal ratio = grab.devicePixelRatio();
    return grab.pixelColor(int(centre.x() * ratio), int(centre.y() * ratio));
}

// Allows a difference of 2 per channel, so a red of 230 matches 228 to 232 and small rounding in
// rendering does not fail a test. Alpha is not compared.
bool closeTo(QColor actual, QColor expected)
{
    return qAbs(actual.red() - expected.red()) <= 2 && qAbs(actual.green() - expected.green()) <= 2
        && qAbs(actual.blue() - expected.blue()) <= 2;
}

} // namespace

// m_root holds the clips for the whole run, while m_workflow is rebuilt for each test, so signals
// emitted by hand in one test leave no state for the next.
class FrameItemsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paintedRectangle_data();
    void paintedRectangle();
    void followsSourceOrProcessedFrames();
    void signalsOnlyWhatChanged();
    void anotherObjectThanPlaybackClears();
    void windowGrabShowsTheFrame();
    void staticItemSkipsTheSameImage();
    void staticItemGrabShowsTheImage();
    void registeredInTheUiModule();

private:
    QTemporaryDir m_root;
    std::unique_ptr<test_app::Workflow> m_workflow;
};

void FrameItemsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QString error;
    QVERIFY2(test_app::prepareClips(m_root.path(), kClipFrames, &error), qPrintable(error));
    // QML can resolve the import in registeredInTheUiModule() only after this call.
    ui::items::registerFrameItems();
}

void FrameItemsTest::init()
{
    m_workflow = std::make_unique<test_app::Workflow>();
    m_workflow->session.openSource(QUrl::fromLocalFile(m_root.filePath(QStringLiteral("first.mp4"))));
    // A ready session does not yet mean a decoded picture, hence the second wait. Tests check
    // hasFrame() right after setting the controller and would fail without it.
    QTRY_VERIFY_WITH_TIMEOUT(m_workflow->session.ready(), 20000);
    QTRY_VERIFY(!m_workflow->playback.sourceFrame().isNull());
}

void FrameItemsTest::cleanup()
{
    m_workflow.reset();
}

void FrameItemsTest::paintedRectangle_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSizeF>("item");
    QTest::addColumn<QRectF>("expected");
    // The smaller of the two scales wins and the rest is split evenly: 1920x1080 in 960x960 is
    // scaled by 0.5 to 960x540, leaving (960 - 540) / 2 = 210 above and below.
    QTest::addRow("wide frame in a square") << QSize(1920, 1080) << QSizeF(960, 960)
                                            << QRectF(0, 210, 960, 540);
    QTest::addRow("tall frame in a wide item") << QSize(360, 640) << QSizeF(900, 320)
                                               << QRectF(360, 0, 180, 320);
    // The rectangle keeps fractions: the height is about 760.56, not 761, and the top edge about
    // 0.22. Rounding to whole pixels would fail this row.
    QTest::addRow("odd sizes") << QSize(2704, 1520) << QSizeF(1353, 761)
                               << QRectF(0, (761 - 1353.0 * 1520 / 2704) / 2, 1353,
                                         1353.0 * 1520 / 2704);
    QTest::addRow("zero width") << QSize(1920, 1080) << QSizeF(0, 500) << QRectF();
    QTest::addRow("zero height") << QSize(1920, 1080) << QSizeF(500, 0) << QRectF();
    QTest::addRow("no frame") << QSize() << QSizeF(500, 500) << QRectF();
}

void FrameItemsTest::paintedRectangle()
{
    QFETCH(QSize, frame);
    QFETCH(QSizeF, item);
    QFETCH(QRectF, expected);
    const QImage image = frame.isValid() ? solidImage(frame.width(), frame.height(), Qt::red)
                                         : QImage();

    StaticFrameItem still;
    still.setSize(item);
    still.setImage(image);
    QCOMPARE(still.paintedRect(), expected);

    VideoFrameItem video;
    video.setSize(item);
    video.setPlaybackController(&m_workflow->playback);
    // The item already took the clip's frame from the controller; this signal replaces it, and in
    // the row without a frame a null image has to empty the rectangle again.
    emit m_workflow->playback.frameReady(image);
    QCOMPARE(video.paintedRect(), expected);
}

void FrameItemsTest::followsSourceOrProcessedFrames()
{
    auto& playback = m_workflow->playback;
    VideoFrameItem item;
    item.setSize(QSizeF(200, 200));
    item.setPlaybackController(&playback);
    QVERIFY(item.hasFrame());
    QCOMPARE(item.paintedRect(), QRectF(0, 0, 200, 200));

    // The processed kind shows nothing while playback has no processed frame, although a
    // source frame exists.
    QVERIFY(playback.previewFrame().isNull());
    QSignalSpy availability(&item, &VideoFrameItem::frameAvailabilityChanged);
    item.setProcessedPreview(true);
    QVERIFY(!item.hasFrame());
    QCOMPARE(availability.count(), 1);
    QCOMPARE(item.paintedRect(), QRectF());

    // Source frames are ignored in processed mode, processed ones are shown.
    emit playback.frameReady(solidImage(64, 64, Qt::green));
    QVERIFY(!item.hasFrame());
    emit playback.previewFrameReady(solidImage(64, 32, Qt::blue));
    QVERIFY(item.hasFrame());
    // 64x32 is scaled by 200 / 64 = 3.125 to 200x100, which leaves 50 above and below.
    QCOMPARE(item.paintedRect(), QRectF(0, 50, 200, 100));
    // Each mode listens to its own clear signal, so clearing the source must leave the processed
    // picture alone.
    emit playback.frameCleared();
    QVERIFY(item.hasFrame());
    emit playback.previewFrameCleared();
    QVERIFY(!item.hasFrame());

    // Back to the source kind: the controller's current source frame at once.
    item.setProcessedPreview(false);
    QVERIFY(item.hasFrame());
}

void FrameItemsTest::signalsOnlyWhatChanged()
{
    auto& playback = m_workflow->playback;
    VideoFrameItem item;
    item.setSize(QSizeF(100, 100));
    QSignalSpy controllerSpy(&item, &VideoFrameItem::playbackControllerChanged);
    QSignalSpy availability(&item, &VideoFrameItem::frameAvailabilityChanged);
    QSignalSpy rect(&item, &VideoFrameItem::paintedRectChanged);
    QSignalSpy processed(&item, &VideoFrameItem::processedPreviewChanged);

    item.setPlaybackController(&playback);
    QCOMPARE(controllerSpy.count(), 1);
    QCOMPARE(availability.count(), 1);
    QCOMPARE(rect.count(), 1);
    item.setPlaybackController(&playback);
    QCOMPARE(controllerSpy.count(), 1);

    // Another frame of the same size moves nothing.
    const QSize size = playback.sourceFrame().size();
    emit playback.frameReady(solidImage(size.width(), size.height(), Qt::yellow));
    QCOMPARE(availability.count(), 1);
    QCOMPARE(rect.count(), 1);
    // Twice the width changes the aspect ratio and so the rectangle, but the item had a frame
    // before and after, so availability stays quiet.
    emit playback.frameReady(solidImage(size.width() * 2, size.height(), Qt::yellow));
    QCOMPARE(availability.count(), 1);
    QCOMPARE(rect.count(), 2);

    // Clearing twice announces once.
    emit playback.frameCleared();
    emit playback.frameCleared();
    QCOMPARE(availability.count(), 2);
    QCOMPARE(rect.count(), 3);

    item.setProcessedPreview(false);
    QCOMPARE(processed.count(), 0);

    // Only a real change of size moves the rectangle.
    item.setSize(QSizeF(100, 100));
    QCOMPARE(rect.count(), 3);
    // No frame is shown at this point, so the rectangle is empty before and after; the signal
    // follows the item's size all the same.
    item.setWidth(150);
    QCOMPARE(rect.count(), 4);
}

void FrameItemsTest::anotherObjectThanPlaybackClears()
{
    VideoFrameItem item;
    item.setSize(QSizeF(100, 100));
    item.setPlaybackController(&m_workflow->playback);
    QVERIFY(item.hasFrame());
    QObject stranger;
    QSignalSpy controllerSpy(&item, &VideoFrameItem::playbackControllerChanged);
    // The setter accepts a plain QObject, and one that is not a playback controller counts as
    // none. The switch is announced as a single change.
    item.setPlaybackController(&stranger);
    QCOMPARE(item.playbackController(), nullptr);
    QVERIFY(!item.hasFrame());
    QCOMPARE(controllerSpy.count(), 1);

    // The old controller no longer reaches the item.
    emit m_workflow->playback.frameReady(solidImage(8, 8, Qt::red));
    QVERIFY(!item.hasFrame());

    // A destroyed controller reads as none.
    auto other = std::make_unique<test_app::Workflow>();
    item.setPlaybackController(&other->playback);
    QCOMPARE(item.playbackController(), &other->playback);
    // The item does not own the controller and must notice its destruction, otherwise the getter
    // would return a dangling pointer.
    other.reset();
    QCOMPARE(item.playbackController(), nullptr);
}

void FrameItemsTest::windowGrabShowsTheFrame()
{
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(320, 240);
    // Declared after the view so that it is destroyed first; the view's content item is its parent
    // and would otherwise delete an object on the stack.
    VideoFrameItem item(view.contentItem());
    item.setSize(QSizeF(320, 240));
    item.setPlaybackController(&m_workflow->playback);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QColor red(230, 20, 20);
    emit m_workflow->playback.frameReady(solidImage(64, 48, red));
    QTRY_VERIFY2(closeTo(grabbedCentre(view, item), red),
                 qPrintable(grabbedCentre(view, item).name()));
    // Letterboxing leaves the window's colour beside a frame of another aspect ratio.
    emit m_workflow->playback.frameReady(solidImage(48, 96, Qt::white));
    QTRY_VERIFY(closeTo(grabbedCentre(view, item), Qt::white));
    const QImage grab = view.grabWindow();
    // 48x96 in 320x240 is scaled by 2.5 to 120x240 and covers x from 100 to 220, so x = 5 lies in
    // the left bar.
    QVERIFY(closeTo(grab.pixelColor(5, 120), Qt::black));

    emit m_workflow->playback.frameCleared();
    QTRY_VERIFY(closeTo(grabbedCentre(view, item), Qt::black));
}

void FrameItemsTest::staticItemSkipsTheSameImage()
{
    StaticFrameItem item;
    item.setSize(QSizeF(100, 100));
    QSignalSpy image(&item, &StaticFrameItem::imageChanged);
    QSignalSpy rect(&item, &StaticFrameItem::paintedRectChanged);
    QImage frame = solidImage(40, 20, Qt::red);
    item.setImage(frame);
    QCOMPARE(image.count(), 1);
    QCOMPARE(rect.count(), 1);
    QVERIFY(item.hasFrame());
    QCOMPARE(item.frameSize(), QSize(40, 20));

    item.setImage(frame);
    QCOMPARE(image.count(), 1);

    QImage changed = frame;
    changed.setPixelColor(0, 0, Qt::blue);
    item.setImage(changed);
    QCOMPARE(image.count(), 2);
    // Unlike the video item, this one announces the rectangle with a new image even when the size,
    // and so the rectangle, is the same.
    QCOMPARE(rect.count(), 2);

    // Every resize moves the rectangle.
    item.setWidth(120);
    QCOMPARE(rect.count(), 3);

    item.setImage(QImage());
    QVERIFY(!item.hasFrame());
    QCOMPARE(item.paintedRect(), QRectF());
}

void FrameItemsTest::staticItemGrabShowsTheImage()
{
    QQuickView view;
    view.setColor(Qt::black);
    view.resize(300, 200);
    StaticFrameItem item(view.contentItem());
    item.setSize(QSizeF(300, 200));
    const QColor green(20, 200, 60);
    // Set before the window is shown, so the item has to keep the picture until it can be
    // rendered.
    item.setImage(solidImage(30, 20, green));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(closeTo(grabbedCentre(view, item), green));
}

void FrameItemsTest::registeredInTheUiModule()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The source is passed inline; the URL only serves error messages and relative lookups, and no
    // such file is written.
    component.setData(QByteArrayLiteral("import QtQuick\nimport VexoZavara.Ui 1.0\n"
                                        "Item { required property var controller\n"
                                        "  property alias video: v\n"
                                        "  VideoFrameItem { id: v; playbackController: controller }\n"
                                        "  StaticFrameItem { }\n}\n"),
                      QUrl::fromLocalFile(m_root.filePath(QStringLiteral("Registration.qml"))));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // controller is a required property, so it must be supplied at creation; assigning it
    // afterwards would be too late.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&m_workflow->playback)}}));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* video = root->property("video").value<VideoFrameItem*>();
    QVERIFY(video);
    QVERIFY(video->hasFrame());
}

QTEST_MAIN(FrameItemsTest)
#include "tst_frame_items.moc"
