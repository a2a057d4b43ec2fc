#include "diagnostics/semantic_debug_service.h"

#include "diagnostics/json_readers.h"
#include "media/local_file_path.h"

#include <QBuffer>
#include <QDateTime>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QQuickWindow>
#include <QVariantMap>

#include <cmath>

// The bridge to the QML main window: its two diagnostic functions, called by name, and the
// window grab. GUI thread only; the QML functions run synchronously inside the call.

namespace vexo::diagnostics::service {

namespace {

constexpr qsizetype kMaximumPngBytes = 20971520;
constexpr int kMaximumScreenshotHeight = 4096;

// The main window, looked up anew each time: the last window with its object name decides,
// and one that is not a Qt Quick window counts as none.
QQuickWindow* findMainWindow()
{
    QQuickWindow* found = nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->objectName() == QLatin1String("vexoMainWindow"))
            found = qobject_cast<QQuickWindow*>(window);
    }
    return found;
}

} // namespace

QSize screenshotSize(const QSize& imageSize, int maxWidth)
{
    if (imageSize.width() <= maxWidth && imageSize.height() <= kMaximumScreenshotHeight)
        return imageSize;
    return imageSize.scaled(QSize(maxWidth, kMaximumScreenshotHeight), Qt::KeepAspectRatio);
}

QImage fitScreenshot(const QImage& image, int maxWidth)
{
    const QSize size = screenshotSize(image.size(), maxWidth);
    if (size == image.size())
        return image;
    // The size already keeps the aspect ratio; fitting it a second time would round the width
    // down again (640 becoming 638).
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QJsonObject SemanticDebugService::invokeUiFunction(const QJsonObject& params, bool stateMode,
                                                   QString* errorCode)
{
    QQuickWindow* window = findMainWindow();
    if (window == nullptr) {
        *errorCode = QStringLiteral("ui_unavailable");
        return {};
    }
    const QVariant request(params.value(QStringLiteral("request")).toObject().toVariantMap());

    QVariant answer;
    const bool invoked = stateMode
        ? QMetaObject::invokeMethod(window, "diagnosticUiState", Q_RETURN_ARG(QVariant, answer))
        : QMetaObject::invokeMethod(window, "diagnosticUiAction", Q_RETURN_ARG(QVariant, answer),
                                    Q_ARG(QVariant, request));
    if (!invoked) {
        *errorCode = QStringLiteral("ui_method_unavailable");
        return {};
    }
    // A QML function that returns a JavaScript object hands it over as a QJSValue.
    if (answer.metaType() == QMetaType::fromType<QJSValue>())
        answer = answer.value<QJSValue>().toVariant();
    QJsonObject result = QJsonObject::fromVariantMap(answer.toMap());

    if (!stateMode) {
        if (!result.value(QStringLiteral("ok")).toBool(false)) {
            // An empty code would read as success on the wire; it counts as no code.
            const QJsonValue code = result.value(QStringLiteral("error"));
            *errorCode = code.isString() && !code.toString().isEmpty()
                ? code.toString()
                : QStringLiteral("ui_action_rejected");
            return {};
        }
        noteStateChange(QStringLiteral("ui.action"), true);
    }
    result.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    return result;
}

QJsonObject SemanticDebugService::captureScreenshot(const QJsonObject& params, QString* errorCode)
{
    const auto fail = [errorCode](const char* code) {
        *errorCode = QLatin1String(code);
        return QJsonObject();
    };

    QQuickWindow* window = findMainWindow();
    if (window == nullptr || !window->isVisible() || window->visibility() == QWindow::Minimized)
        return fail("window_not_visible");

    const QJsonValue maxWidthValue = params.value(QStringLiteral("maxWidth"));
    const QJsonValue pathValue = params.value(QStringLiteral("path"));
    if (params.contains(QStringLiteral("maxWidth")) && !maxWidthValue.isDouble())
        return fail("invalid_parameters");
    if (params.contains(QStringLiteral("path")) && !pathValue.isString())
        return fail("invalid_parameters");
    if (media::holdsControlCharacter(pathValue.toString()))
        return fail("invalid_capture_path");
    const double maxWidth = maxWidthValue.isDouble() ? maxWidthValue.toDouble() : 1920.0;
    if (!std::isfinite(maxWidth) || maxWidth < 320.0 || maxWidth > 4096.0
        || std::floor(maxWidth) != maxWidth)
        return fail("invalid_parameters");

    QImage image = window->grabWindow();
    if (image.isNull())
        return fail("capture_failed");
    image = fitScreenshot(image, static_cast<int>(maxWidth));

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")
        || png.size() > kMaximumPngBytes)
        return fail("capture_too_large");

    const QString path = pathValue.toString();
    if (!path.isEmpty()) {
        if (!QFileInfo(path).isAbsolute()
            || QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
            return fail("invalid_capture_path");
        // A new file only: an existing file, or a link in its place, is never opened.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail("capture_path_exists_or_unwritable");
        if (file.write(png) != png.size() || !file.flush()) {
            file.close();
            file.remove();
            return fail("capture_write_failed");
        }
        file.close();
    }

    QString ignored;
    const QJsonObject ui = invokeUiFunction({}, true, &ignored);

    QJsonObject result;
    result.insert(QStringLiteral("pngBase64"), QString::fromLatin1(png.toBase64()));
    result.insert(QStringLiteral("width"), image.width());
    result.insert(QStringLiteral("height"), image.height());
    result.insert(QStringLiteral("path"), path);
    result.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    result.insert(QStringLiteral("capturedAtUtc"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    result.insert(QStringLiteral("applicationVersion"), QCoreApplication::applicationVersion());
    result.insert(QStringLiteral("ui"), ui);
    result.insert(QStringLiteral("snapshot"), snapshot());
    return result;
}

} // namespace vexo::diagnostics::service
