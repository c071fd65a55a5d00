/*
 * Checks how a name turns into a short lower-case code: a Chinese character adds the first letter
 * of its pinyin, Latin letters and digits stay, and whatever has no letter drops out. The rows of
 * codes_data run one by one through codes, which compares whole strings. rangeEnds goes a level
 * lower and checks the letter chosen for single GBK codes.
 */
#include "records/mnemonic.h"

#include <QTest>

using namespace dovra;

class TestMnemonic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this with codes() by the _data suffix, and the column names must match the
    // QFETCH names there.
    void codes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("餐饮") << "餐饮" << "cy";
        QTest::newRow("学费") << "学费" << "xf";
        QTest::newRow("交通") << "交通" << "jt";
        QTest::newRow("工资") << "工资" << "gz";
        QTest::newRow("水电费") << "水电费" << "sdf";
        QTest::newRow("早午晚餐") << "早午晚餐" << "zwwc";
        // The tail holds a full-width space and a tab, so trimming plain blanks would not be
        // enough.
        QTest::newRow("trimmed ends") << "  餐饮　\t" << "cy";
        QTest::newRow("inner space left out") << "餐 饮" << "cy";
        QTest::newRow("latin kept in lower case") << "ABC餐" << "abcc";
        QTest::newRow("digits kept") << "3G上网" << "3gsw";
        // GB2312 orders its second-level characters by radical, not by sound, so their codes lie
        // past the last range and yield no letter.
        QTest::newRow("second-level characters only") << "亍丌" << "";
        QTest::newRow("symbols only") << "（）…" << "";
        QTest::newRow("not in GBK") << "😀餐" << "c";
        QTest::newRow("empty") << "" << "";
        // A lone surrogate is skipped by itself; the character after it keeps its code.
        const QString high(QChar(0xD83D)), low(QChar(0xDE00));
        QTest::newRow("lone high surrogate before a character") << QString(high + u"餐饮") << "cy";
        QTest::newRow("lone high surrogate before latin") << QString(u"餐" + high + u"A") << "ca";
        QTest::newRow("lone high surrogate at the end") << QString(u"餐饮" + high) << "cy";
        QTest::newRow("lone low surrogate") << QString(u"餐" + low + u"饮") << "cy";
        QTest::newRow("lone low surrogate first") << QString(low + u"3G") << "3g";
        // The first high half stands alone; the second joins the low half into one emoji outside
        // GBK, leaving 餐 to give "c".
        QTest::newRow("high surrogate before a pair") << QString(high + high + low + u"餐") << "c";
        QTest::newRow("pair, then a lone high surrogate") << QString(u"😀" + high + u"饮") << "y";
    }
    void codes()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(MnemonicCode(name), code);
    }

    void rangeEnds()
    {
        // The first and last code of every letter's range.
        const struct { unsigned from, to; char letter; } ranges[] = {
            {0xB0A1, 0xB0C4, 'a'}, {0xB0C5, 0xB2C0, 'b'}, {0xB2C1, 0xB4ED, 'c'}, {0xB4EE, 0xB6E9, 'd'},
            {0xB6EA, 0xB7A1, 'e'}, {0xB7A2, 0xB8C0, 'f'}, {0xB8C1, 0xB9FD, 'g'}, {0xB9FE, 0xBBF6, 'h'},
            {0xBBF7, 0xBFA5, 'j'}, {0xBFA6, 0xC0AB, 'k'}, {0xC0AC, 0xC2E7, 'l'}, {0xC2E8, 0xC4C2, 'm'},
            {0xC4C3, 0xC5B5, 'n'}, {0xC5B6, 0xC5BD, 'o'}, {0xC5BE, 0xC6D9, 'p'}, {0xC6DA, 0xC8BA, 'q'},
            {0xC8BB, 0xC8F5, 'r'}, {0xC8F6, 0xCBF9, 's'}, {0xCBFA, 0xCDD9, 't'}, {0xCDDA, 0xCEF3, 'w'},
            {0xCEF4, 0xD1B8, 'x'}, {0xD1B9, 0xD4D0, 'y'}, {0xD4D1, 0xD7F9, 'z'},
        };
        // The ranges join without gaps (a ends at 0xB0C4, b starts at 0xB0C5), so testing both
        // ends catches a bound that is off by one.
        for (const auto &r : ranges) {
            QCOMPARE(PinyinInitial(r.from), QChar::fromLatin1(r.letter));
            QCOMPARE(PinyinInitial(r.to), QChar::fromLatin1(r.letter));
        }
        // QChar(0) means no letter; these two codes lie one step outside the table at either end.
        QCOMPARE(PinyinInitial(0xB0A0u), QChar(0));
        QCOMPARE(PinyinInitial(0xD7FAu), QChar(0));
        QCOMPARE(PinyinInitial(0x4141u), QChar(0));
        QCOMPARE(PinyinInitial(0xB140u), QChar(u'b')); // a GBK extension code inside the b range
        // The two bytes form 0xD1A7, inside the x range 0xCEF4 to 0xD1B8.
        QCOMPARE(PinyinInitial("\xD1\xA7"), QChar(u'x')); // 学
        // A lead byte without its second byte makes no code.
        QCOMPARE(PinyinInitial("\xB0"), QChar(0));
    }
};

QTEST_APPLESS_MAIN(TestMnemonic)
#include "test_mnemonic.moc"
