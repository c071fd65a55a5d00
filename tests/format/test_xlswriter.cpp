#include "format/xlswriter.h"
#include "fixtures/worksheets.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <freexl.h>

using namespace dovra;

namespace {

QString save(XlsWriter &writer, const QTemporaryDir &dir, const QString &name = QStringLiteral("book.xls"))
{
    const QString path = dir.filePath(name);
    writer.save(path);
    return path;
}

QStringList sheetNames(const QString &path)
{
    QStringList names;
    const void *handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK)
        return names;
    unsigned count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned i = 0; i < count; ++i) {
        const char *name = nullptr;
        freexl_get_worksheet_name(handle, quint16(i), &name);
        names << QString::fromUtf8(name);
    }
    freexl_close(handle);
    return names;
}

// A text of `length` characters that differs with `seed`, Chinese or Latin.
QString text(int seed, int length, bool chinese)
{
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += chinese ? QChar(0x4E00 + (seed * 31 + i * 7) % 20000) : QChar('a' + (seed + i) % 26);
    return out;
}

} // namespace

class TestXlsWriter : public QObject
{
    Q_OBJECT

private slots:
    // Text, numbers in each format, dates and bold cells come back as written, on every sheet.
    void cellsReadBack()
    {
        XlsWriter w;
        w.addSheet(QStringLiteral("收支"));
        w.setColumnWidth(0, 12);
        w.writeText(0, 0, QStringLiteral("日期"), true);
        w.writeText(0, 1, QStringLiteral("项目"), true);
        w.writeText(0, 2, QStringLiteral("金额"), true);
        w.writeText(0, 3, QStringLiteral("Note"), true);
        w.writeDate(1, 0, QDate(2024, 2, 10));
        w.writeText(1, 1, QStringLiteral("早餐·豆浆"));
        w.writeNumber(1, 2, 12.35, CellFormat::Amount);
        w.writeText(1, 3, QStringLiteral("O'Brien café"));
        w.writeDate(2, 0, QDate(1900, 3, 1));
        w.writeText(2, 1, QString());
        w.writeNumber(2, 2, -0.5, CellFormat::Amount);
        w.writeNumber(2, 3, 3.25);
        w.writeText(3, 1, QStringLiteral("合计:"), true);
        w.writeNumber(3, 2, 11.85, CellFormat::Currency, true);
        w.addSheet(QStringLiteral("Sheet2"));
        w.writeText(0, 0, QStringLiteral("早餐·豆浆")); // shared with the first sheet
        w.writeNumber(4, 255, 7, CellFormat::Amount);
        const QTemporaryDir dir;
        const QString path = save(w, dir);

        QCOMPARE(sheetNames(path), (QStringList{QStringLiteral("收支"), QStringLiteral("Sheet2")}));
        QVector<QVector<int>> types;
        const Sheet first = readXls(path, &types);
        QCOMPARE(first, (Sheet{
                            {QStringLiteral("日期"), QStringLiteral("项目"), QStringLiteral("金额"), QStringLiteral("Note")},
                            {QStringLiteral("2024-02-10"), QStringLiteral("早餐·豆浆"), QStringLiteral("12.35"), QStringLiteral("O'Brien café")},
                            {QStringLiteral("1900-03-01"), QString(), QStringLiteral("-0.50"), QStringLiteral("3.25")},
                            {QString(), QStringLiteral("合计:"), QStringLiteral("11.85"), QString()},
                        }));
        QCOMPARE(types.at(1).at(0), int(FREEXL_CELL_DATE));
        QCOMPARE(types.at(1).at(2), int(FREEXL_CELL_DOUBLE));
        QCOMPARE(types.at(3).at(2), int(FREEXL_CELL_DOUBLE));
        QCOMPARE(types.at(3).at(0), int(FREEXL_CELL_NULL));

        const Sheet second = readXls(path, nullptr, nullptr, 1);
        QCOMPARE(second.size(), 5);
        QCOMPARE(second.at(0).size(), 256);
        QCOMPARE(second.at(0).at(0), QStringLiteral("早餐·豆浆"));
        QCOMPARE(second.at(4).at(255), QStringLiteral("7.00"));
    }

    // Shared strings go on over CONTINUE records: many short ones that end up split at every
    // record boundary, and long ones, Latin and Chinese, split too. (FreeXL reads a string split
    // once only; LibreOffice reads strings over many records, up to the 32767 characters a cell
    // holds.)
    void stringsSpanningRecords()
    {
        XlsWriter w;
        w.addSheet(QStringLiteral("Sheet1"));
        QStringList written;
        for (int i = 0; i < 3000; ++i)
            written << text(i, 1 + i % 23, i % 3 != 0);
        written << text(1, 8000, false) << text(2, 4000, true) << QStringLiteral("末");
        for (int i = 0; i < written.size(); ++i)
            w.writeText(i, 0, written.at(i));
        const QTemporaryDir dir;
        const Sheet back = readXls(save(w, dir));

        QCOMPARE(back.size(), written.size());
        for (int i = 0; i < written.size(); ++i) {
            if (back.at(i).value(0) != written.at(i))
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(i)));
        }
    }

    // Two full sheets make a file past 7 MB, whose allocation table needs more sectors than the
    // header can list; every cell must still be found.
    void largeWorkbook()
    {
        XlsWriter w;
        for (int s = 0; s < 2; ++s) {
            w.addSheet(QStringLiteral("Sheet%1").arg(s + 1));
            for (int r = 0; r < XlsWriter::MaxRows; ++r) {
                for (int c = 0; c < 8; ++c)
                    w.writeNumber(r, c, s * 1e6 + r * 10 + c, CellFormat::Amount);
            }
        }
        const QByteArray bytes = w.fileBytes();
        QVERIFY(bytes.size() > 109 * 128 * 512);
        QVERIFY(qFromLittleEndian<quint32>(bytes.constData() + 0x48) > 0); // extra table sectors
        const QTemporaryDir dir;
        const QString path = save(w, dir);

        for (unsigned s = 0; s < 2; ++s) {
            unsigned sheets = 0;
            const Sheet back = readXls(path, nullptr, &sheets, s);
            QCOMPARE(sheets, 2u);
            QCOMPARE(back.size(), XlsWriter::MaxRows);
            for (int r : {0, 1, 40000, XlsWriter::MaxRows - 1}) {
                for (int c : {0, 7})
                    QCOMPARE(back.at(r).at(c), QString::number(s * 1e6 + r * 10 + c, 'f', 2));
            }
        }
    }

    // A cell outside a worksheet, or before any sheet, is the caller's mistake: no file.
    void refusesCellsOutsideTheSheet_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("no sheet yet") << false << 0 << 0;
        QTest::newRow("row past the last") << true << XlsWriter::MaxRows << 0;
        QTest::newRow("column past the last") << true << 0 << XlsWriter::MaxColumns;
        QTest::newRow("negative row") << true << -1 << 0;
    }
    void refusesCellsOutsideTheSheet()
    {
        QFETCH(bool, sheet);
        QFETCH(int, row);
        QFETCH(int, column);
        XlsWriter w;
        if (sheet)
            w.addSheet(QStringLiteral("Sheet1"));
        QVERIFY_THROWS_EXCEPTION(ExportError, w.writeText(row, column, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(ExportError, w.writeNumber(row, column, 1));
    }

    // A file that cannot be written says so, naming it, and leaves nothing behind.
    void saveFailureNamesTheFile()
    {
        XlsWriter w;
        w.addSheet(QStringLiteral("Sheet1"));
        w.writeText(0, 0, QStringLiteral("日期"));
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/book.xls"));
        try {
            w.save(path);
            QFAIL("saved into a folder that does not exist");
        } catch (const ExportError &e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestXlsWriter)
#include "test_xlswriter.moc"
