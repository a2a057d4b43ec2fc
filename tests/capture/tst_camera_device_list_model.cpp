/*
 * Checks a flat list model that presents camera candidates as text roles and answers whether an id
 * is in its list. Small builders produce a fixed two-camera list, which the tests hand to
 * setCandidates before reading rows, roles, signals or contains back. Two tests are table driven:
 * a _data slot fills the rows and the slot of the same base name runs once per row. Every test
 * function builds its own model, so no state passes from one to the next.
 */
#include "capture/camera_device_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using vexo::camera::CameraCandidate;
using vexo::ui::models::CameraDeviceListModel;

namespace {

const QUuid kFirstId(QStringLiteral("{8b7c2f0e-3d1a-4c55-9e21-6a0f4b9d7c13}"));
const QUuid kSecondId(QStringLiteral("{0f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910}"));

// The local address is the same for every candidate and differs from the camera addresses used
// below, so a model that reads the wrong endpoint field returns visibly wrong text.
CameraCandidate candidate(const QUuid& id, const QString& model, const QString& serial,
                          const QString& address)
{
    CameraCandidate result;
    result.id = id;
    result.identity.modelName = model;
    result.identity.serialNumber = serial;
    result.endpoint.address = QHostAddress(address);
    result.endpoint.localAddress = QHostAddress(QStringLiteral("172.24.106.50"));
    return result;
}

// Row 0 is fully filled in. Row 1 has only an id and a local address: its names are empty and its
// camera address, built from an empty string, is a null QHostAddress.
QList<CameraCandidate> twoCameras()
{
    return {candidate(kFirstId, QStringLiteral("HERO11 Black"), QStringLiteral("C3461324698034"),
                      QStringLiteral("172.24.106.51")),
            candidate(kSecondId, QString(), QString(), QString())};
}

} // namespace

class TestCameraDeviceListModel : public QObject {
    Q_OBJECT

private slots:
    void newModelIsEmpty();
    void roleNamesAreExactlyTheFive();
    void rolesOfEachRow_data();
    void rolesOfEachRow();
    void validParentHasNoRows();
    void outOfRangeAndForeignRoles();
    void everyUpdateResets();
    void containsAcceptsBracesOrNot_data();
    void containsAcceptsBracesOrNot();
};

void TestCameraDeviceListModel::newModelIsEmpty()
{
    CameraDeviceListModel model;
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.data(model.index(0, 0), CameraDeviceListModel::CandidateIdRole).isValid());
    QVERIFY(model.candidates().isEmpty());
}

void TestCameraDeviceListModel::roleNamesAreExactlyTheFive()
{
    CameraDeviceListModel model;
    // Plain numbers pin the role values themselves, so reordering the enum fails here. The whole
    // hash is compared, so an additional role fails just as a missing one does.
    const QHash<int, QByteArray> expected{{257, "candidateId"},
                                          {258, "displayName"},
                                          {259, "modelName"},
                                          {260, "serialNumber"},
                                          {261, "address"}};
    QCOMPARE(model.roleNames(), expected);
}

void TestCameraDeviceListModel::rolesOfEachRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    const QString first = kFirstId.toString(QUuid::WithoutBraces);
    QTest::addRow("id without braces") << 0 << 257 << QVariant(first);
    QTest::addRow("display name") << 0 << 258 << QVariant(QStringLiteral("HERO11 Black / C3461324698034"));
    QTest::addRow("model name") << 0 << 259 << QVariant(QStringLiteral("HERO11 Black"));
    QTest::addRow("serial number") << 0 << 260 << QVariant(QStringLiteral("C3461324698034"));
    QTest::addRow("camera address, not the local one") << 0 << 261 << QVariant(QStringLiteral("172.24.106.51"));
    // With both names empty only the separator is left: "" + " / " + "".
    QTest::addRow("empty identity shows the separator") << 1 << 258 << QVariant(QStringLiteral(" / "));
    // Row 1 still has a local address, so empty text also shows that the model does not fall back
    // to it.
    QTest::addRow("null address is empty text") << 1 << 261 << QVariant(QString());
    QTest::addRow("second id") << 1 << 257 << QVariant(kSecondId.toString(QUuid::WithoutBraces));
}

void TestCameraDeviceListModel::rolesOfEachRow()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    CameraDeviceListModel model;
    // Attached before the list is set, so it also watches the reset; any broken model rule is
    // reported as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCandidates(twoCameras());
    const QVariant value = model.data(model.index(row, 0), role);
    // An invalid variant or a raw QUuid stops here, before the values are compared.
    QCOMPARE(value.typeId(), QMetaType::QString);
    QCOMPARE(value, expected);
}

void TestCameraDeviceListModel::validParentHasNoRows()
{
    CameraDeviceListModel model;
    model.setCandidates(twoCameras());
    QCOMPARE(model.rowCount(), 2);
    // A list has no children, so a valid parent must give 0 rather than the top-level count of 2.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.rowCount(model.index(1, 0)), 0);
}

void TestCameraDeviceListModel::outOfRangeAndForeignRoles()
{
    CameraDeviceListModel model;
    model.setCandidates(twoCameras());
    // With two rows, the valid ones are 0 and 1, so row 2 is the first past the end.
    QVERIFY(!model.data(model.index(2, 0), CameraDeviceListModel::CandidateIdRole).isValid());
    QVERIFY(!model.data(QModelIndex(), CameraDeviceListModel::CandidateIdRole).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::EditRole).isValid());
    // Qt::UserRole is 256, so this and UserRole + 6 (262) are the neighbours just outside the 257
    // to 261 range.
    QVERIFY(!model.data(model.index(0, 0), Qt::UserRole).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::UserRole + 6).isValid());
    // An index of another model with an in-range row is still not this model's row.
    CameraDeviceListModel other;
    other.setCandidates(twoCameras() + twoCameras() + twoCameras());
    QVERIFY(!model.data(other.index(5, 0), CameraDeviceListModel::ModelNameRole).isValid());
}

void TestCameraDeviceListModel::everyUpdateResets()
{
    CameraDeviceListModel model;
    // The spies must exist before the first setCandidates, or its signals would go uncounted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setCandidates(twoCameras());
    model.setCandidates(twoCameras());
    model.setCandidates({});
    // Neither an identical list nor empty over empty is skipped: four calls, four resets.
    model.setCandidates({});
    QCOMPARE(resets.count(), 4);
    // Counts cannot be negative, so a zero sum means none of the three signals was sent.
    QCOMPARE(inserted.count() + removed.count() + changed.count(), 0);
    QCOMPARE(model.rowCount(), 0);
}

void TestCameraDeviceListModel::containsAcceptsBracesOrNot_data()
{
    QTest::addColumn<bool>("withNullCandidate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::addRow("with braces") << false << kFirstId.toString(QUuid::WithBraces) << true;
    QTest::addRow("without braces") << false << kFirstId.toString(QUuid::WithoutBraces) << true;
    QTest::addRow("upper case") << false << kSecondId.toString(QUuid::WithoutBraces).toUpper() << true;
    // A fresh random id is well formed, so this row covers a failed lookup rather than a failed
    // parse.
    QTest::addRow("unknown id") << false << QUuid::createUuid().toString() << false;
    QTest::addRow("empty text") << false << QString() << false;
    QTest::addRow("malformed text") << false << QStringLiteral("camera-1") << false;
    // QUuid turns empty or malformed text into the null id. The same two texts that give false
    // above therefore give true once the list holds a candidate with a null id.
    QTest::addRow("empty text matches a null id") << true << QString() << true;
    QTest::addRow("malformed text matches a null id") << true << QStringLiteral("camera-1") << true;
}

void TestCameraDeviceListModel::containsAcceptsBracesOrNot()
{
    QFETCH(bool, withNullCandidate);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    CameraDeviceListModel model;
    QList<CameraCandidate> list = twoCameras();
    // Appended after the two usual cameras, whose ids are not null, so only this entry can match a
    // null id.
    if (withNullCandidate)
        list.append(candidate(QUuid(), QStringLiteral("HERO11 Black"), QStringLiteral("x"), QString()));
    model.setCandidates(list);
    QCOMPARE(model.contains(text), expected);
}

QTEST_GUILESS_MAIN(TestCameraDeviceListModel)

#include "tst_camera_device_list_model.moc"
