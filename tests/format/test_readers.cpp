/*
 * Feeds small statements built in the tests to the HTML, mail, xls and CSV readers and compares
 * the rows that reach a KeptRows sink. Mail takes one step more: htmlOfMail pulls out the HTML
 * part and its charset, and both go on to the table reader. ReadLimits bounds what a reader
 * accepts, and refusalOf turns a refusal into its message so the wording can be checked. The tests
 * that recognise a format by its first bytes, and the one that replaces radicals in text, need no
 * sink.
 */
#include "fixtures/keptrows.h"
#include "format/csvreader.h"
#include "format/htmltables.h"
#include "format/pdfreader.h"
#include "format/xlsreader.h"
#include "format/xlswriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace dovra;

namespace {

// The file is closed, and so flushed, when f goes out of scope, before the caller opens the path.
// qFatal ends the whole run, since checks on a half-written fixture would mean nothing. The folder
// has to outlive the path returned.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return path;
}

} // namespace

class TestReaders : public QObject
{
    Q_OBJECT

private slots:
    void htmlTables_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("rows"); // rows joined with '|', cells with ';'
        QTest::newRow("plain") << QByteArray("<html><body><table><tr><th>日期</th><th>金额</th></tr>"
                                             "<tr><td>12/03</td><td>CNY 123.18</td></tr></table></body></html>")
                               << QStringLiteral("日期;金额|12/03;CNY 123.18");
        // White space of any length, line breaks and <br> become a single space and the ends are
        // trimmed, while <span> leaves no trace. Decimal and hexadecimal references are both
        // decoded: &#20013; is 中 and &#x4fe1; is 信.
        QTest::newRow("entities, tags and white space in cells")
            << QByteArray("<table><tr><td> a&amp;b&nbsp;&lt;c&gt; </td><td><span>消</span>\n\t费<br>超市</td><td>&#20013;&#x4fe1;</td></tr></table>")
            << QStringLiteral("a&b <c>;消 费 超市;中信");
        // A new <td> or <tr> ends the cell or row still open, and </table> ends both.
        QTest::newRow("omitted end tags") << QByteArray("<table><tr><td>1<td>2<tr><td>3<td>4</table>")
                                          << QStringLiteral("1;2|3;4");
        // The outer row around the inner table is dropped along with its own text 页头; the next
        // outer row, 页脚, holds no table and is kept.
        QTest::newRow("nested layout table gives the inner rows")
            << QByteArray("<table><tr><td>页头</td><td><table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table></td></tr>"
                          "<tr><td>页脚</td></tr></table>")
            << QStringLiteral("a;b|c;d|页脚");
        // The script has a row inside a string, so its content has to be skipped up to </script>
        // and not parsed as markup.
        QTest::newRow("comments, scripts, styles and the title are no cells")
            << QByteArray("<html><head><title>账单</title><style>td{}</style></head><script>var s='<tr><td>x</td></tr>';</script>"
                          "<!-- <tr><td>hidden</td></tr> --><table><tr><td>shown</td></tr></table>")
            << QStringLiteral("shown");
        QTest::newRow("rows without cells are not rows") << QByteArray("<table><tr></tr><tr><td>x</td></tr><tr> </tr></table>")
                                                         << QStringLiteral("x");
        // The end of the input closes what is still open, so "b" counts as a full row although its
        // end tag is cut short.
        QTest::newRow("cut inside a tag keeps what came before") << QByteArray("<table><tr><td>a</td></tr><tr><td>b</td")
                                                                 << QStringLiteral("a|b");
        // No charset is passed by the test, so the name in the meta tag is what decides how the
        // four bytes of 消费 are decoded.
        QTest::newRow("GB18030 named in meta")
            << (QByteArray("<html><head><meta charset=\"gbk\"></head><table><tr><td>") + QByteArray("\xcf\xfb\xb7\xd1") + "</td></tr></table>")
            << QStringLiteral("消费");
    }

    // Radicals and strokes a PDF font maps glyphs to become the ideographs they stand for, as
    // Unicode pairs them; other text stays as it is.
    void radicalsBecomeIdeographs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        // The input looks like ordinary text but holds radicals, for instance ⽇ U+2F47 where the
        // result has 日 U+65E5. Typing the line again with a keyboard would put in the ideographs
        // and leave nothing to test.
        QTest::newRow("Kangxi radicals") << QString::fromUtf16(u"记账⽇期 交易⾦额 对⼿信息") << QStringLiteral("记账日期 交易金额 对手信息");
        // These come from a second Unicode block. Compatibility normalisation maps the Kangxi
        // radicals but leaves these two alone, so it would not be enough by itself.
        QTest::newRow("radicals supplement") << QString::fromUtf16(u"⻓城 ⻚码") << QStringLiteral("长城 页码");
        // The result needs a surrogate pair: one UTF-16 unit becomes two, and the text grows.
        QTest::newRow("outside the BMP") << QString::fromUtf16(u"⺇") << QString::fromUcs4(U"\U00020628", 1);
        QTest::newRow("plain text") << QStringLiteral("交易金额 Amount 1,234.00") << QStringLiteral("交易金额 Amount 1,234.00");
    }
    void radicalsBecomeIdeographs()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QCOMPARE(unifiedIdeographs(text), read);
    }

    // A page read from its file comes in pieces of 1 MiB: a tag, a comment, an entity, a
    // character of three bytes or a script cut by a piece's end reads as if the page were whole.
    void htmlFileReadInPieces()
    {
        const QByteArray row = "<tr><td>甲&amp;乙<!-- x --></td><td>1.00</td></tr><script>a<b</script>\n";
        // Moves the cut through the row one byte at a time, so it falls once at each position of
        // the tags, the entity, the characters, the comment and the script.
        for (int shift = 0; shift < row.size(); ++shift) {
            QByteArray html = "<html><body><p>";
            // The 11 is the length of "</p><table>", which follows the padding. With shift 5 the
            // padding is 1048576 - 15 - 11 - 5 = 1048545 bytes, the row starts at byte 1048571,
            // and its first five, "<tr><", end the first piece.
            const qsizetype pad = (qsizetype(1) << 20) - html.size() - 11 - shift;
            html += QByteArray(pad, 'x') + "</p><table>"; // the first piece ends `shift` bytes into the first row
            // The second row lies wholly in the next piece and shows that the cut left no wrong
            // state behind.
            html += row + row + "</table></body></html>";
            QTemporaryDir dir;
            QFile file(dir.filePath(QStringLiteral("s.html")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(html);
            file.close();
            QVERIFY(file.open(QIODevice::ReadOnly));
            KeptRows kept;
            QVERIFY(!readHtmlFile(file.fileName(), file, kept, ReadLimits{}));
            QCOMPARE(kept.rows.size(), 2);
            QCOMPARE(kept.rows.at(0), (QStringList{"甲&乙", "1.00"}));
            QCOMPARE(kept.rows.at(1), (QStringList{"甲&乙", "1.00"}));
        }
    }

    // Each row of every table comes back cell by cell, as a reader of the page sees it.
    void htmlTables()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, rows);
        KeptRows kept;
        readHtmlTables(QStringLiteral("s.html"), html, kept, ReadLimits{});
        QStringList got;
        for (const QStringList &r : kept.rows)
            got << r.join(u';');
        QCOMPARE(got.join(u'|'), rows);
        for (int i = 0; i < kept.lines.size(); ++i)
            QCOMPARE(kept.lines[i], i + 1);
    }

    // Past each limit the page is refused with a message naming the limit, never read in part.
    void htmlLimits()
    {
        // Ten rows of two cells make 31 elements: the table, 10 rows and 20 cells.
        const QByteArray many = "<table>" + QByteArray("<tr><td>1</td><td>2</td></tr>").repeated(10) + "</table>";
        // lower changes one limit and leaves the rest at their defaults, so the message in says
        // has to come from that limit.
        struct Case { const char *name; QByteArray html; std::function<void(ReadLimits &)> lower; QString says; };
        // Each input goes past its limit: 10 rows against 9, 2 columns against 1, 50 characters
        // against 40, a tag of over 3000 bytes against 2048, and 31 elements against 20.
        const Case cases[] = {
            {"rows", many, [](ReadLimits &l) { l.rows = 9; }, QStringLiteral("超过了 9 行")},
            {"columns", many, [](ReadLimits &l) { l.columns = 1; }, QStringLiteral("超过了 1 列")},
            {"cell", "<table><tr><td>" + QByteArray(50, 'x') + "</td></tr></table>", [](ReadLimits &l) { l.cellChars = 40; }, QStringLiteral("超过了 40 个字")},
            {"tag", "<table " + QByteArray(3000, 'a') + "><tr><td>x</td></tr></table>", [](ReadLimits &l) { l.xmlTokenBytes = 2048; }, QStringLiteral("超过 2 KB")},
            {"elements", many, [](ReadLimits &l) { l.xmlElements = 20; }, QStringLiteral("超过了 20 个元素")},
        };
        for (const Case &c : cases) {
            ReadLimits limits;
            c.lower(limits);
            KeptRows kept;
            const QString refusal = refusalOf([&] { readHtmlTables(QStringLiteral("s.html"), c.html, kept, limits); });
            // The message has to name the file as well, and a failure prints the case with the
            // text it got.
            QVERIFY2(refusal.contains(c.says) && refusal.contains(QStringLiteral("s.html")), qPrintable(QStringLiteral("%1: %2").arg(c.name, refusal)));
        }
        // The same page passes with the default limits, so the refusals above come from the
        // lowered values and not from the page.
        KeptRows kept;
        readHtmlTables(QStringLiteral("s.html"), many, kept, ReadLimits{});
        QCOMPARE(kept.rows.size(), 10);
    }

    void mailBodies_data()
    {
        QTest::addColumn<QByteArray>("mail");
        QTest::addColumn<QString>("cells");
        const QByteArray html = "<table><tr><td>消费</td><td>CNY 12.50</td></tr></table>";
        // The "=" at the end of a line is a soft break: "CN=" and "Y" have to join to CNY with
        // nothing between them.
        QTest::newRow("quoted-printable, soft breaks")
            << QByteArray("From: bank@example.com\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=\"utf-8\"\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\n<table><tr><td>=E6=B6=88=E8=B4=B9</td><td>CN=\r\nY 12.50</td></tr></table>\r\n")
            << QStringLiteral("消费;CNY 12.50");
        // One boundary is quoted and the other is not, and lines end in a bare LF. The plain part
        // comes first and has to be passed over; the HTML part is undone in two steps, base64 to
        // bytes and then gb2312 to text.
        QTest::newRow("base64 GBK in nested multipart, the plain part first")
            << (QByteArray("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n--outer\n"
                           "Content-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/plain\n\n消费 12.50\n"
                           "--inner\nContent-Type: text/html; charset=gb2312\nContent-Transfer-Encoding: base64\n\n")
                + QByteArray("<table><tr><td>\xcf\xfb\xb7\xd1</td><td>CNY 12.50</td></tr></table>").toBase64() + "\n--inner--\n--outer--\n")
            << QStringLiteral("消费;CNY 12.50");
        // Neither MIME-Version nor a charset is given, and the message still counts as mail.
        QTest::newRow("plain html body") << (QByteArray("Subject: x\nContent-Type: text/html\n\n") + html) << QStringLiteral("消费;CNY 12.50");
    }

    // A statement mailed as HTML is found in its message and decoded before its tables are read.
    void mailBodies()
    {
        QFETCH(QByteArray, mail);
        QFETCH(QString, cells);
        QVERIFY(looksLikeMail(mail));
        QVERIFY(!looksLikeHtml(mail));
        QByteArray charset;
        // The bytes come back free of their transfer encoding but still in the charset of the
        // part, which is returned beside them. It has to be handed on to readHtmlTables: the GBK
        // page has no meta tag, so nothing else tells how to decode it.
        const QByteArray html = htmlOfMail(QStringLiteral("m.eml"), mail, &charset);
        KeptRows kept;
        readHtmlTables(QStringLiteral("m.eml"), html, kept, ReadLimits{}, charset);
        QCOMPARE(kept.rows.size(), 1);
        QCOMPARE(kept.rows.first().join(u';'), cells);
    }

    void mailWithoutHtmlIsRefused()
    {
        const QByteArray mail = "MIME-Version: 1.0\nContent-Type: text/plain\n\n账单见附件";
        QByteArray charset;
        const QString refusal = refusalOf([&] { htmlOfMail(QStringLiteral("m.eml"), mail, &charset); });
        QVERIFY2(refusal.contains(QStringLiteral("没有 HTML")), qPrintable(refusal));
    }

    void sniffing()
    {
        // A byte order mark and line breaks may come before the first tag.
        QVERIFY(looksLikeHtml("\xEF\xBB\xBF\r\n<!DOCTYPE html><html>"));
        QVERIFY(looksLikeHtml("<TABLE><TR>"));
        // A tag after other text does not make a page, so a CSV file with markup in a field stays
        // a CSV file.
        QVERIFY(!looksLikeHtml("交易日期,金额\n<table>"));
        // A colon after the first word is not enough for a mail header; nor, below, is a real
        // header name that comes after a line of other text.
        QVERIFY(!looksLikeMail("交易时间: 2024\n金额,备注\n"));
        QVERIFY(!looksLikeMail("明细查询文件下载\nContent-Type: x\n"));
        // The eight bytes are the signature of an OLE compound file, the container of .xls; "PK"
        // below starts a ZIP archive, as .xlsx files do.
        QVERIFY(looksLikeXls(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest"));
        QVERIFY(!looksLikeXls("PK\x03\x04"));
    }

    // A workbook's sheets are named as written, its cells come back as texts: numbers without a
    // point when whole (YYYYMMDD dates), amounts with cents, empty cells as empty fields.
    void xlsSheets()
    {
        QTemporaryDir dir;
        XlsWriter w;
        w.addSheet(QStringLiteral("说明"));
        w.writeText(0, 0, QStringLiteral("中信银行信用卡"));
        w.addSheet(QStringLiteral("本期账单明细(人民币)"));
        w.writeText(0, 0, QStringLiteral("交易日期"));
        // Column 1 is skipped on purpose: it has to come back as an empty field so that the amount
        // title stays in its column.
        w.writeText(0, 2, QStringLiteral("交易金额"));
        w.writeNumber(1, 0, 20251203);
        w.writeNumber(1, 1, -4621.01, CellFormat::Amount);
        w.writeText(1, 2, QStringLiteral("1,234.50"));
        // The sum is 0.30000000000000004 as a double; the reader has to give 0.30, without the
        // rounding tail.
        w.writeNumber(2, 1, 0.1 + 0.2);
        const QString path = dir.filePath(QStringLiteral("c.xls"));
        w.save(path);
        XlsWorkbook book(path, ReadLimits{});
        QCOMPARE(book.sheetCount(), 2);
        QCOMPARE(book.sheetName(1), QStringLiteral("本期账单明细(人民币)"));
        KeptRows kept;
        book.readSheet(1, kept);
        QCOMPARE(kept.rows.size(), 3);
        QCOMPARE(kept.rows[0], (QStringList{QStringLiteral("交易日期"), QString(), QStringLiteral("交易金额")}));
        QCOMPARE(kept.rows[1], (QStringList{QStringLiteral("20251203"), QStringLiteral("-4621.01"), QStringLiteral("1,234.50")}));
        // The row ends at its last written cell: two fields, not filled up to the three columns of
        // the rows above.
        QCOMPARE(kept.rows[2], (QStringList{QString(), QStringLiteral("0.30")}));
        QCOMPARE(kept.lines, (QList<int>{1, 2, 3}));

        // Limits are fixed when a workbook is opened, so the same file is opened again with this
        // one. Its three rows exceed 2, while the first workbook, with the defaults, can still
        // read the sheet a second time.
        ReadLimits few;
        few.rows = 2;
        KeptRows none;
        { const QString again = refusalOf([&] { book.readSheet(1, none); }); QVERIFY2(again.isEmpty(), qPrintable(again)); }
        XlsWorkbook small(path, few);
        QVERIFY(refusalOf([&] { small.readSheet(1, none); }).contains(QStringLiteral("超过了 2 行")));
        QTemporaryDir d2;
        // The signature is right and the rest is zeros, so the file passes for .xls by its first
        // bytes and has to be refused on opening.
        const QString broken = write(d2, QStringLiteral("b.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
        QVERIFY(refusalOf([&] { XlsWorkbook b(broken, ReadLimits{}); }).contains(QStringLiteral(".xls")));
    }

    // The CSV reader starts again with a fresh sink when the text is not UTF-8.
    void csvSecondPassIsFresh()
    {
        QTemporaryDir dir;
        // The first line is plain ASCII and reads the same in UTF-8; the second is GBK and is not
        // valid UTF-8. A sink used for both passes could end up with the first line twice.
        const QString path = write(dir, QStringLiteral("g.csv"), QByteArray("a,b\n\xcf\xfb\xb7\xd1,1\n"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<KeptRows> passes;
        // The reader holds a reference to the last sink. Room for both passes keeps the list from
        // moving its elements when the second one is added.
        passes.reserve(2);
        readCsv(path, file, [&]() -> RowSink & { passes.emplace_back(); return passes.back(); }, {}, ReadLimits{});
        QCOMPARE(passes.size(), 2);
        QCOMPARE(passes.last().rows.size(), 2);
        QCOMPARE(passes.last().rows[1].first(), QStringLiteral("消费"));
    }
};

// No application object is created, so the readers under test have to work without one.
QTEST_APPLESS_MAIN(TestReaders)
#include "test_readers.moc"
