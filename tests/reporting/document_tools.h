#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace vexo::reporting::test {

// Runs a tool to its end; output is stdout, errors are stderr on failure.
inline bool runTool(const QString& program, const QStringList& arguments, QByteArray* output,
                    QByteArray* errors = nullptr, int timeoutMs = 240000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    if (errors != nullptr)
        *errors = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The Debian interpreter, which sees the Debian python3-docx; a python3 earlier on PATH (a
// version manager's shim) may not.
inline QString systemPython()
{
    const QString system = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? tool("python3") : system;
}

// The value of one "Name: value" line of pdfinfo.
inline QString pdfInfoField(const QByteArray& info, const QString& field)
{
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(QRegularExpression::escape(field)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(info)).captured(1).trimmed();
}

// Names of the direct children of the first element called `element`, or of every such
// element when `occurrence` is -1 (then the lists are joined with "|").
inline QStringList childElements(const QByteArray& xml, const QString& element, int occurrence = 0)
{
    QXmlStreamReader reader(xml);
    QStringList children;
    int seen = 0;
    int depth = 0;
    int targetDepth = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (targetDepth < 0 && reader.qualifiedName() == element) {
                if (occurrence < 0 || seen == occurrence) {
                    targetDepth = depth;
                    if (!children.isEmpty())
                        children << QStringLiteral("|");
                }
                ++seen;
            } else if (targetDepth >= 0 && depth == targetDepth + 1) {
                children << reader.qualifiedName().toString();
            }
        } else if (reader.isEndElement()) {
            if (depth == targetDepth) {
                targetDepth = -1;
                if (occurrence >= 0)
                    return children;
            }
            --depth;
        }
    }
    return children;
}

inline bool wellFormed(const QByteArray& xml, QString* error)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        *error = reader.errorString();
    return !reader.hasError();
}

// The whole content of a file, or nothing when it cannot be opened.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The non-empty lines of an exported CSV (after its three-byte UTF-8 byte-order mark), each
// split at the commas.
inline QList<QList<QByteArray>> csvRows(const QByteArray& bytes)
{
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line : bytes.mid(3).split('\n')) {
        if (!line.trimmed().isEmpty())
            rows.append(line.trimmed().split(','));
    }
    return rows;
}

} // namespace vexo::reporting::test
