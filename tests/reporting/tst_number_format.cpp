// The number text shared by the figures and the report sentences.

#include "reporting/number_format.h"

#include <QTest>

#include <limits>

using namespace vexo::reporting;

// Pins the text that formatNumber gives for a value and a number of decimals. At 1 and above the
// argument counts decimal places; for smaller values it acts as a count of significant digits, up
// to 12 places. Trailing zeros are dropped, and values that are not finite become a dash.
class TestNumberFormat : public QObject {
    Q_OBJECT

private slots:
    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        const QString dash(QChar(0x2014));
        QTest::addRow("quarter") << 0.25 << 3 << QStringLiteral("0.25");
        QTest::addRow("colour floor") << 0.0001 << 4 << QStringLiteral("0.0001");
        // The first digit is in the fourth place, so three digits need six places.
        QTest::addRow("small value keeps significant digits") << 0.000123456 << 3 << QStringLiteral("0.000123");
        QTest::addRow("one") << 1.0 << 4 << QStringLiteral("1");
        QTest::addRow("zero") << 0.0 << 3 << QStringLiteral("0");
        QTest::addRow("negative whole") << -180.0 << 0 << QStringLiteral("-180");
        QTest::addRow("trailing zero dropped") << 123.5 << 2 << QStringLiteral("123.5");
        QTest::addRow("no decimals rounds") << 0.1 << 0 << QStringLiteral("0");
        QTest::addRow("no decimals rounds half away") << 2.5 << 0 << QStringLiteral("3");
        QTest::addRow("negative small") << -0.0001234 << 2 << QStringLiteral("-0.00012");
        // Three digits would need 17 places; at the cap of 12 nothing is left but zero.
        QTest::addRow("small value capped at 12 decimals") << 1.234e-15 << 3 << QStringLiteral("0");
        // Two digits would need 13 places, so the cap costs the second one.
        QTest::addRow("tiny below the cap") << 3.3e-12 << 2 << QStringLiteral("0.000000000003");
        QTest::addRow("large decimals kept above one") << 1.5 << 14 << QStringLiteral("1.5");
        QTest::addRow("no grouping") << 1234567.25 << 2 << QStringLiteral("1234567.25");
        // Rounds to 1.0000, then loses its zeros.
        QTest::addRow("rounding carries") << 0.99996 << 4 << QStringLiteral("1");
        QTest::addRow("band edge") << 12.345678 << 5 << QStringLiteral("12.34568");
        QTest::addRow("bin spacing keeps eight significant digits") << 0.0292968754 << 8 << QStringLiteral("0.029296875");
        QTest::addRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 3 << dash;
        QTest::addRow("infinity") << std::numeric_limits<double>::infinity() << 3 << dash;
        QTest::addRow("negative infinity") << -std::numeric_limits<double>::infinity() << 0 << dash;
    }

    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(AnalysisReport::formatNumber(value, decimals), text);
    }
};

// Only text is produced, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
