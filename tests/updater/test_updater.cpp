#include "signature.h"
#include "startup.h"
#include "updateversion.h"
#include "updatewindow.h"

#include <QCryptographicHash>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QProcess>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QFontMetrics>
#include <QHash>
#include <QTest>
#include <atomic>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <future>
#include <memory>
#include <thread>

using namespace dovra::updater;

namespace {
// Memo lines are joined by line feed, carriage return, line feed, carriage return; the memo shows
// them as three line breaks.
const QString Sep = QStringLiteral("\n\n\n");
const QString Welcome = QStringLiteral("欢迎使用Dovra家庭记账本软件在线升级工具!!!");
const QString Starting = QStringLiteral("开始升级，请不要断开网络。");
const QString NoServer = QStringLiteral("对不起，无法连接到服务器。");

// The update host on 127.0.0.1: a body (or a status) per path. A route may leave out its
// Content-Length, announce more or less than it sends, stall after part of the body, send it a
// little at a time or go on without end.
class UpdateHost : public QTcpServer
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        bool announceLength = true;
        int sendOnly = -1; // bytes of the body sent before the connection closes (-1: all)
        bool stall = false; // after sendOnly bytes, keep the connection open and silent
        qint64 announced = -1; // the Content-Length given instead of the body's size
        QByteArray headers = {}; // more header lines, each with its CR LF
        bool chunked = false; // the body in chunked transfer coding
        bool endless = false; // after the body, filler until the client goes
        int trickleBytes = 0; // the body sent so many bytes at a time,
        int trickleMs = 0; // one piece every so many milliseconds
    };

    UpdateHost()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
            }
        });
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }
    QHash<QByteArray, Route> routes;
    QList<QByteArray> requests;

private:
    void answer(QTcpSocket *s)
    {
        QByteArray &buffer = m_buffers[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        requests << buffer;
        const QByteArray path = buffer.split(' ').value(1);
        buffer.clear();
        if (!routes.contains(path)) {
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
            return;
        }
        const Route r = routes[path];
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Not Found") + "\r\n";
        if (r.announceLength)
            head += "Content-Length: " + QByteArray::number(r.announced >= 0 ? r.announced : r.body.size()) + "\r\n";
        if (r.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        head += r.headers + "Connection: close\r\n\r\n";
        s->write(head);
        const QByteArray body = r.sendOnly < 0 ? r.body : r.body.left(r.sendOnly);
        if (r.trickleBytes > 0) {
            auto *timer = new QTimer(s);
            auto sent = std::make_shared<qsizetype>(0);
            connect(timer, &QTimer::timeout, s, [s, timer, sent, body, r] {
                s->write(frame(body.mid(*sent, r.trickleBytes), r.chunked));
                *sent += r.trickleBytes;
                if (*sent >= body.size()) {
                    timer->stop();
                    finish(s, r);
                }
            });
            timer->start(r.trickleMs);
            return;
        }
        s->write(frame(body, r.chunked));
        if (r.endless) {
            // More whenever the network has taken most of what was written, until the client
            // closes the connection.
            const QByteArray filler = frame(QByteArray(64 * 1024, 'e'), r.chunked);
            connect(s, &QTcpSocket::bytesWritten, s, [s, filler] {
                if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4 * filler.size())
                    s->write(filler);
            });
            s->write(filler);
            return;
        }
        finish(s, r);
    }
    static QByteArray frame(const QByteArray &data, bool chunked)
    {
        if (!chunked || data.isEmpty())
            return data;
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }
    static void finish(QTcpSocket *s, const Route &r)
    {
        if (r.stall)
            return;
        if (r.chunked)
            s->write("0\r\n\r\n");
        s->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The signature a release gets from the publisher for `version`.
QByteArray signRelease(const QByteArray &program, const QByteArray &version, const QByteArray &privateKeyPem)
{
    const QByteArray message = "DovraBook2012 update\nversion=" + version + "\nsha256="
                               + QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() + "\n";
    return Signature::sign(message, privateKeyPem);
}

// A folder with the old program, an ini pointing at the host, and a key pair of the test's own.
struct Setup
{
    explicit Setup(UpdateHost &host, const QString &downloadUrl = QString(), int timeout = 30, const QString &maxDownloadMB = QString())
    {
        keys = Signature::generate();
        QFile old(dir.filePath(TForm1::ProgramName));
        old.open(QIODevice::WriteOnly);
        old.write("old program");
        old.close();
        QSettings ini(dir.filePath(QStringLiteral("DovraBook2012.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Web/VersionUrl"), host.url(QStringLiteral("/var2012.asp")));
        ini.setValue(QStringLiteral("Web/DownloadUrl"), downloadUrl.isEmpty() ? host.url(QStringLiteral("/DovraBook2012.exe")) : downloadUrl);
        ini.setValue(QStringLiteral("Web/UpdateKey"), QString::fromLatin1(keys.publicKey.toBase64()));
        ini.setValue(QStringLiteral("Web/Timeout"), timeout);
        if (!maxDownloadMB.isEmpty())
            ini.setValue(QStringLiteral("Web/MaxDownloadMB"), maxDownloadMB);
        ini.sync();
    }
    // Announces `version` and serves `program` with its signature for that version.
    void serve(UpdateHost &host, const QByteArray &program, const QByteArray &version = "13")
    {
        host.routes["/var2012.asp"] = {200, version};
        host.routes["/DovraBook2012.exe"] = {200, program};
        host.routes["/DovraBook2012.exe.sig"] = {200, signRelease(program, version.trimmed(), keys.privateKeyPem)};
    }
    QByteArray program() const
    {
        QFile f(dir.filePath(TForm1::ProgramName));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QString temp() const { return dir.filePath(TForm1::TempName); }
    QTemporaryDir dir;
    Signature::KeyPair keys;
};

// A host in a thread of its own that pours a body without end (and without Content-Length) into
// the first connection as fast as the other side takes it, and counts what it has handed to the
// network. Running beside the window's thread, it goes on while that thread is busy.
class FloodHost
{
public:
    static constexpr qint64 Cap = 128 * 1024 * 1024; // it stops there in any case

    FloodHost() : m_thread([this] { run(); }) { m_port = m_portKnown.get_future().get(); }
    ~FloodHost()
    {
        m_stop = true;
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/DovraBook2012.exe").arg(m_port); }
    qint64 sent() const { return m_sent; }
    bool clientGone() const { return m_clientGone; }

private:
    void run()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_portKnown.set_value(server.serverPort());
        while (!m_stop && !server.waitForNewConnection(50)) {
        }
        if (m_stop)
            return;
        std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
        QByteArray request;
        while (!m_stop && !request.contains("\r\n\r\n") && s->state() == QAbstractSocket::ConnectedState) {
            s->waitForReadyRead(50);
            request += s->readAll();
        }
        s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        s->waitForBytesWritten(1000);
        const QByteArray block(64 * 1024, 'f');
        qint64 queued = 0;
        while (!m_stop && s->state() == QAbstractSocket::ConnectedState && queued < Cap) {
            if (s->bytesToWrite() == 0) {
                s->write(block);
                queued += block.size();
            }
            s->waitForBytesWritten(50);
            m_sent = queued - s->bytesToWrite();
        }
        while (!m_stop && s->state() == QAbstractSocket::ConnectedState)
            s->waitForReadyRead(50);
        m_clientGone = s->state() != QAbstractSocket::ConnectedState;
    }
    std::promise<quint16> m_portKnown;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clientGone{false};
    std::thread m_thread;
};

struct Window
{
    explicit Window(const Setup &s) : w(s.dir.path(), dovra::ProgramSettings::load(s.dir.path())) { w.show(); }
    QString memo() const { return w.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText(); }
    QProgressBar *gauge() const { return w.findChild<QProgressBar *>(QStringLiteral("g")); }
    void update() { QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("BitBtn1")), Qt::LeftButton); }
    void quit() { QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("BitBtn3")), Qt::LeftButton); }
    TForm1 w;
};
} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void window()
    {
        UpdateHost host;
        Setup s(host);
        Window win(s);
        QCOMPARE(win.w.windowTitle(), QStringLiteral("Dovra家庭理财软件自动升级工具"));
        QCOMPARE(win.w.size(), QSize(496, 283));
        QCOMPARE(win.memo(), Welcome);
        QCOMPARE(win.gauge()->geometry(), QRect(2, 253, 335, 25));
        QCOMPARE(win.w.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->text(), QStringLiteral("升级"));
    }

    // Whose DovraBook2012.ini the updater reads: the file the main program hands over; started
    // alone, the one in the folder the main program would take for its data (beside the
    // programs only with a data file there), never an ini merely lying beside it.
    void settingsChosen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dataBeside");
        QTest::addColumn<QString>("readFrom");
        const QString handed = QStringLiteral("<handed>/DovraBook2012.ini");
        QTest::newRow("handed over") << QStringList{"update", "--settings", handed} << true << "handed";
        QTest::newRow("handed over with =") << QStringList{"update", "--settings=" + handed} << false << "handed";
        QTest::newRow("alone, portable copy") << QStringList{"update"} << true << "beside";
        QTest::newRow("alone, installed copy") << QStringList{"update"} << false << "user";
    }
    void settingsChosen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, dataBeside);
        QFETCH(QString, readFrom);
        QTemporaryDir root;
        const QHash<QString, QString> folders = {
            {QStringLiteral("beside"), root.filePath(QStringLiteral("programs"))},
            {QStringLiteral("handed"), root.filePath(QStringLiteral("elsewhere"))},
            {QStringLiteral("user"), root.filePath(QStringLiteral("xdg/DovraBook2012"))},
        };
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            QVERIFY(QDir().mkpath(it.value()));
            QSettings ini(QDir(it.value()).filePath(QStringLiteral("DovraBook2012.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Web/VersionUrl"), QStringLiteral("http://%1.example/var2012.asp").arg(it.key()));
        }
        if (dataBeside) {
            QFile data(QDir(folders[QStringLiteral("beside")]).filePath(QStringLiteral("fmy.dll")));
            QVERIFY(data.open(QIODevice::WriteOnly));
        }
        arguments.replaceInStrings(QStringLiteral("<handed>"), folders[QStringLiteral("handed")]);
        const QByteArray xdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("xdg"))));
        const dovra::ProgramSettings settings = settingsFor(arguments, folders[QStringLiteral("beside")]);
        qputenv("XDG_DATA_HOME", xdg);
        QCOMPARE(settings.versionUrl, QStringLiteral("http://%1.example/var2012.asp").arg(readFrom));
        QCOMPARE(settings.dataDir, folders[readFrom]);
    }

    // The window's Chinese text is drawn in the Simplified Chinese face the main program uses,
    // whatever the system makes of 宋体 (here a Latin face).
    void chineseFaces()
    {
        UpdateHost host;
        Setup s(host);
        Window win(s);
        const QList<QWidget *> widgets = {&win.w, win.w.findChild<QWidget *>(QStringLiteral("GroupBox1")),
                                          win.w.findChild<QWidget *>(QStringLiteral("Memo1")),
                                          win.w.findChild<QWidget *>(QStringLiteral("BitBtn1")),
                                          win.w.findChild<QWidget *>(QStringLiteral("BitBtn3"))};
        for (QWidget *widget : widgets) {
            QVERIFY(widget);
            QCOMPARE(QFontInfo(widget->font()).family(), QStringLiteral("Noto Serif CJK SC"));
            QVERIFY(QFontMetrics(widget->font()).inFontUcs4(U'升'));
        }
        QCOMPARE(win.w.findChild<QWidget *>(QStringLiteral("Memo1"))->font().pixelSize(), 14);
    }

    void urlKind_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::newRow("http") << "http://x/a" << 1;
        QTest::newRow("HTTPS") << "HTTPS://x/a" << 1;
        QTest::newRow("ftp") << "ftp://x/a" << 2;
        QTest::newRow("gopher") << "gopher://x" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void urlKind()
    {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QCOMPARE(TForm1::UrlKind(url), kind);
    }

    // "99" exactly is up to date: the two lines with their separators, no download.
    void upToDate()
    {
        UpdateHost host;
        Setup s(host);
        s.serve(host, "new program", "99");
        Window win(s);
        win.update();
        QTRY_COMPARE(win.memo(), Welcome + Sep + Starting + Sep + QStringLiteral("你已是最新版本，无须升级。"));
        QTest::qWait(100);
        QCOMPARE(host.requests.size(), 1);
        QVERIFY(host.requests.at(0).startsWith("GET /var2012.asp HTTP/1.1\r\n"));
        QVERIFY(host.requests.at(0).contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
        QVERIFY(host.requests.at(0).contains("Accept: text/html, */*\r\n"));
        QCOMPARE(s.program(), QByteArray("old program"));
    }

    // The host's way of writing the answer: a line end or blanks around 99 still mean nothing
    // new, and around a version still that version; anything else is no version.
    void versionAnswerWritten_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("last");
        QTest::newRow("99 and a line end") << QByteArray("99\n") << QStringLiteral("你已是最新版本，无须升级。");
        QTest::newRow("99 with CR LF and blanks") << QByteArray(" 99\r\n") << QStringLiteral("你已是最新版本，无须升级。");
        QTest::newRow("99 and text") << QByteArray("99 beta") << QStringLiteral("服务器给出的版本号无法识别，升级没有完成。");
    }
    void versionAnswerWritten()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, last);
        UpdateHost host;
        Setup s(host);
        s.serve(host, "new program", answer);
        Window win(s);
        win.update();
        QTRY_VERIFY(win.memo().endsWith(Sep + last));
        QTest::qWait(100);
        QCOMPARE(host.requests.size(), 1); // nothing downloaded
        QCOMPARE(s.program(), QByteArray("old program"));
    }

    // A version answer dripped a byte at a time is given up after the time-out for the whole
    // answer, not after half an hour.
    void drippedVersionGivenUp()
    {
        UpdateHost host;
        Setup s(host, QString(), 1);
        s.serve(host, "new program", "13.0.0.0");
        host.routes["/var2012.asp"].trickleBytes = 1;
        host.routes["/var2012.asp"].trickleMs = 600; // a byte well within the time-out each time, the whole in 5 s
        Window win(s);
        QElapsedTimer clock;
        clock.start();
        win.update();
        QTRY_VERIFY_WITH_TIMEOUT(win.memo().endsWith(Sep + QStringLiteral("服务器在 1 秒内没有答完版本号，升级没有完成。")), 5000);
        QVERIFY(clock.elapsed() < 4500); // before the whole answer (5 s), with room for a busy machine
        QCOMPARE(host.requests.size(), 1);
        QCOMPARE(s.program(), QByteArray("old program"));
    }

    // Anything else downloads: the signed file replaces the program, executable, and no old bytes
    // of a longer earlier download stay behind; the window closes.
    void signedUpdateIsSwapped_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("99.1 and a line break") << QByteArray("99.1\n"); // "99\n" alone means nothing new
        QTest::newRow("13") << QByteArray("13");
        QTest::newRow("12.1 with CR LF") << QByteArray("12.1\r\n");
        QTest::newRow("100") << QByteArray("100");
    }
    void signedUpdateIsSwapped()
    {
        QFETCH(QByteArray, version);
        UpdateHost host;
        Setup s(host);
        const QByteArray program = QByteArray("new program ") + QByteArray(200000, 'x');
        s.serve(host, program, version);
        QFile old(s.dir.filePath(TForm1::TempName));
        old.open(QIODevice::WriteOnly);
        old.write(QByteArray(300000, 'o'));
        old.close();
        Window win(s);
        win.update();
        QTRY_VERIFY_WITH_TIMEOUT(!win.w.isVisible(), 10000);
        QCOMPARE(s.program(), program);
        QVERIFY(QFileInfo(s.dir.filePath(TForm1::ProgramName)).isExecutable());
        QVERIFY(!QFile::exists(s.dir.filePath(TForm1::TempName)));
        QVERIFY(win.memo().startsWith(Welcome + Sep + Starting + Sep));
        QCOMPARE(win.gauge()->maximum(), program.size());
        QCOMPARE(win.gauge()->value(), program.size());
        QVERIFY(host.requests.last().contains("GET /DovraBook2012.exe.sig "));
        QVERIFY(host.requests.at(host.requests.size() - 2).contains("Range: bytes=0-\r\n"));
    }

    // A version that is not newer than this program's 12 (compared as numbers), or no version
    // at all, is refused before anything is downloaded, however well the file is signed.
    void notNewerRefused_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QString>("message");
        const auto older = [](const char *v) {
            return QStringLiteral("服务器上的版本（%1）不比本程序（12）新，不能降级，升级没有完成。").arg(QLatin1String(v));
        };
        const QString unknown = QStringLiteral("服务器给出的版本号无法识别，升级没有完成。");
        QTest::newRow("11") << QByteArray("11") << older("11");
        QTest::newRow("the same, 12") << QByteArray("12\n") << older("12");
        QTest::newRow("12.0") << QByteArray("12.0") << older("12.0");
        QTest::newRow("9, newer by characters only") << QByteArray("9") << older("9");
        QTest::newRow("empty") << QByteArray() << unknown;
        QTest::newRow("not a number") << QByteArray("13a") << unknown;
        QTest::newRow("a page") << QByteArray("<html>13</html>") << unknown;
        QTest::newRow("host not found") << QByteArray("<404>") << QString();
    }
    void notNewerRefused()
    {
        QFETCH(QByteArray, version);
        QFETCH(QString, message);
        UpdateHost host;
        Setup s(host);
        s.serve(host, "older program", version);
        if (version == "<404>")
            host.routes.remove("/var2012.asp");
        Window win(s);
        win.update();
        const QString expected = message.isEmpty() ? QString(Welcome + Sep + NoServer) : QString(Welcome + Sep + Starting + Sep + message);
        QTRY_COMPARE(win.memo(), expected);
        QTest::qWait(200);
        QCOMPARE(host.requests.size(), 1); // the version only
        QCOMPARE(s.program(), QByteArray("old program"));
        QVERIFY(!QFile::exists(s.dir.filePath(TForm1::TempName)));
        // Ready for another try.
        win.update();
        QTRY_COMPARE(host.requests.size(), 2);
    }

    // Versions in order, as numbers; texts that are no version.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("13 > 12") << "13" << "12" << 1;
        QTest::newRow("9 < 12") << "9" << "12" << -1;
        QTest::newRow("12 = 12") << "12" << "12" << 0;
        QTest::newRow("12.1 > 12") << "12.1" << "12" << 1;
        QTest::newRow("12.0 = 12") << "12.0" << "12" << 0;
        QTest::newRow("12.10 > 12.9") << "12.10" << "12.9" << 1;
        QTest::newRow("012 = 12") << "012" << "12" << 0;
        QTest::newRow("blanks around") << " 13\r\n" << "12" << 1;
        QTest::newRow("99 > 12") << "99" << "12" << 1;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QVERIFY(UpdateVersion::valid(a));
        QCOMPARE(qBound(-1, UpdateVersion::compare(a, b), 1), order);
        QCOMPARE(qBound(-1, UpdateVersion::compare(b, a), 1), -order);
    }
    void notVersions()
    {
        for (const char *text : {"", " ", "a", "13a", "1.", ".1", "1..2", "-1", "+1", "1e3", "1 2", "0x10",
                                 "1234567890", "１３"})
            QVERIFY2(!UpdateVersion::valid(QString::fromUtf8(text)), text);
    }

    // Whatever goes wrong with the download or its signature, the program stays as it was, the
    // memo says why and no half file is left.
    void failedDownloadsChangeNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("下载新版本失败（网络中断或服务器出错），程序没有改变。");
        const QString unsigned_ = QStringLiteral("下载的文件没有通过签名校验，已删除，程序没有改变。");
        QTest::newRow("bad signature") << "bad signature" << unsigned_;
        QTest::newRow("no signature") << "no signature" << unsigned_;
        QTest::newRow("signed with another key") << "other key" << unsigned_;
        QTest::newRow("an older release signed for its version") << "older release" << unsigned_;
        QTest::newRow("signed for another version") << "other version" << unsigned_;
        QTest::newRow("the file alone signed") << "file alone" << unsigned_;
        QTest::newRow("truncated") << "truncated" << failed;
        QTest::newRow("404") << "404" << failed;
        QTest::newRow("stalls mid-body") << "stall" << failed;
        QTest::newRow("no size announced, stalls") << "stall, no size" << failed;
    }
    void failedDownloadsChangeNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        UpdateHost host;
        Setup s(host, QString(), 1);
        const QByteArray program(100000, 'n');
        s.serve(host, program);
        UpdateHost::Route &file = host.routes["/DovraBook2012.exe"];
        if (fault == u"bad signature") {
            QByteArray sig = host.routes["/DovraBook2012.exe.sig"].body;
            sig[10] = char(sig[10] ^ 1);
            host.routes["/DovraBook2012.exe.sig"].body = sig;
        } else if (fault == u"no signature") {
            host.routes.remove("/DovraBook2012.exe.sig");
        } else if (fault == u"other key") {
            host.routes["/DovraBook2012.exe.sig"].body = signRelease(program, "13", Signature::generate().privateKeyPem);
        } else if (fault == u"older release") {
            const QByteArray older(90000, 'o');
            file.body = older;
            host.routes["/DovraBook2012.exe.sig"].body = signRelease(older, "11", s.keys.privateKeyPem);
        } else if (fault == u"other version") {
            host.routes["/DovraBook2012.exe.sig"].body = signRelease(program, "14", s.keys.privateKeyPem);
        } else if (fault == u"file alone") {
            host.routes["/DovraBook2012.exe.sig"].body = Signature::sign(program, s.keys.privateKeyPem);
        } else if (fault == u"truncated") {
            file.sendOnly = 60000;
        } else if (fault == u"404") {
            host.routes.remove("/DovraBook2012.exe");
        } else {
            file.sendOnly = 60000;
            file.stall = true;
            file.announceLength = fault == u"stall";
        }
        Window win(s);
        win.update();
        QTRY_VERIFY_WITH_TIMEOUT(win.memo().endsWith(Sep + message), 10000);
        QTest::qWait(1300); // past the swap timer
        QVERIFY(win.w.isVisible());
        QCOMPARE(s.program(), QByteArray("old program"));
        QVERIFY(!QFile::exists(s.dir.filePath(TForm1::TempName)));
        // The gauge stands still and empty under the message, never the running bar of a
        // download without an end.
        QVERIFY(win.gauge()->maximum() > win.gauge()->minimum());
        QCOMPARE(win.gauge()->value(), win.gauge()->minimum());
    }

    // Larger than [Web] MaxDownloadMB (MiB; 200 when unset or not a positive number): refused on
    // the announced size before the body is read, else where the body passes the limit; the
    // file is removed and nothing is checked or installed. A file of just the limit passes.
    void oversizeRefused_data()
    {
        QTest::addColumn<QString>("maxDownloadMB");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("limitMB"); // in the message; 0: the update goes through
        constexpr qint64 MiB = 1024 * 1024;
        QTest::newRow("just the limit") << "1" << "announced " + QString::number(MiB) << 0;
        QTest::newRow("just the limit without a size") << "1" << "unannounced " + QString::number(MiB) << 0;
        QTest::newRow("announced one byte over, nothing sent") << "1" << "only announced " + QString::number(MiB + 1) << 1;
        QTest::newRow("one byte over without a size") << "1" << "unannounced " + QString::number(MiB + 1) << 1;
        QTest::newRow("without end, without a size") << "1" << "endless" << 1;
        QTest::newRow("announces less, chunks without end") << "1" << "chunked endless" << 1;
        QTest::newRow("small packed, unpacks past the limit") << "1" << "deflated" << 1;
        QTest::newRow("default limit, announced over it") << "" << "only announced " + QString::number(200 * MiB + 1) << 200;
        QTest::newRow("0, not a limit: the default holds") << "0" << "only announced " + QString::number(200 * MiB + 1) << 200;
        QTest::newRow("a larger limit") << "300" << "only announced " + QString::number(300 * MiB + 1) << 300;
    }
    void oversizeRefused()
    {
        QFETCH(QString, maxDownloadMB);
        QFETCH(QString, body);
        QFETCH(int, limitMB);
        UpdateHost host;
        Setup s(host, QString(), 30, maxDownloadMB);
        const QStringList words = body.split(u' ');
        const qint64 size = words.last().toLongLong();
        const QByteArray program(words.first().endsWith(u"announced") ? size : 1000, 'n');
        s.serve(host, program);
        UpdateHost::Route &file = host.routes["/DovraBook2012.exe"];
        if (words.first() == u"only") {
            file.announced = size; // and then silence: only the header can refuse it
            file.sendOnly = 0;
            file.stall = true;
        } else if (words.first() == u"unannounced") {
            file.announceLength = false;
        } else if (words.first() == u"endless") {
            file.announceLength = false;
            file.endless = true;
        } else if (words.first() == u"chunked") {
            file.announced = 1000;
            file.chunked = true;
            file.endless = true;
        } else if (words.first() == u"deflated") {
            file.body = qCompress(QByteArray(3 * 1024 * 1024, 'n')).mid(4); // zlib stream
            file.headers = "Content-Encoding: deflate\r\n";
        }
        Window win(s);
        win.update();
        if (limitMB == 0) {
            QTRY_VERIFY_WITH_TIMEOUT(!win.w.isVisible(), 10000);
            QCOMPARE(s.program(), program);
            return;
        }
        const QString message = QStringLiteral("新版本文件超过下载上限 %1 MB（设置文件 [Web] MaxDownloadMB），已停止下载，程序没有改变。").arg(limitMB);
        QTRY_VERIFY_WITH_TIMEOUT(win.memo().endsWith(Sep + message), 5000);
        QVERIFY(!QFile::exists(s.temp()));
        QTest::qWait(200);
        QCOMPARE(s.program(), QByteArray("old program"));
        QVERIFY(win.w.isVisible());
        QVERIFY(!host.requests.last().contains(".sig"));
        // Ready for another try.
        const qsizetype asked = host.requests.size();
        win.update();
        QTRY_VERIFY(host.requests.size() > asked);
        QVERIFY(host.requests.at(asked).startsWith("GET /var2012.asp "));
    }

    // A host that keeps a download alive with a trickle is given up once a time-out ([Web]
    // Timeout) has brought less than 4 KB a second; a slow download above that goes through.
    void slowDownloads_data()
    {
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("2.5 KB/s") << 128 << true; // one piece every 50 ms
        QTest::newRow("20 KB/s") << 1024 << false;
    }
    void slowDownloads()
    {
        QFETCH(int, piece);
        QFETCH(bool, givenUp);
        UpdateHost host;
        Setup s(host, QString(), 1);
        const QByteArray program(40 * 1024, 'n');
        s.serve(host, program);
        host.routes["/DovraBook2012.exe"].trickleBytes = piece;
        host.routes["/DovraBook2012.exe"].trickleMs = 50;
        Window win(s);
        win.update();
        if (!givenUp) {
            QTRY_VERIFY_WITH_TIMEOUT(!win.w.isVisible(), 10000);
            QCOMPARE(s.program(), program);
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const QString message = QStringLiteral("下载速度过慢（1 秒内平均每秒不到 4 KB），已停止下载，程序没有改变。");
        QTRY_VERIFY_WITH_TIMEOUT(win.memo().endsWith(Sep + message), 8000);
        QVERIFY(clock.elapsed() < 8000); // a few windows, not the whole body (16 s), with room for a busy machine
        QVERIFY(!QFile::exists(s.temp()));
        QTest::qWait(200);
        QCOMPARE(s.program(), QByteArray("old program"));
        QVERIFY(!host.requests.last().contains(".sig"));
    }

    // The download goes to the file as it arrives. While the window's thread is busy, the network
    // side holds no more than its buffers: a host pouring without end gets only so far ahead of
    // the file.
    void downloadHeldOnlyInBuffers()
    {
        FloodHost flood;
        UpdateHost host;
        Setup s(host, flood.url());
        s.serve(host, "unused");
        Window win(s);
        win.update();
        QTRY_VERIFY(QFileInfo(s.temp()).size() > 1024 * 1024);
        QThread::msleep(1500); // the window takes nothing meanwhile
        const qint64 ahead = flood.sent() - QFileInfo(s.temp()).size();
        QVERIFY2(ahead < 32 * 1024 * 1024, QByteArray::number(ahead));
        QVERIFY(flood.sent() < FloodHost::Cap);
        win.quit();
        QVERIFY(!QFile::exists(s.temp()));
        QTRY_VERIFY(flood.clientGone());
    }

    // 退出 or closing the window in the middle of a download stops it and removes what was
    // downloaded; so does quitting while a checked download waits to replace the program.
    void quitRemovesDownload_data()
    {
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("whenChecked");
        QTest::newRow("退出 while downloading") << true << false;
        QTest::newRow("window closed while downloading") << false << false;
        QTest::newRow("退出 before the swap") << true << true;
    }
    void quitRemovesDownload()
    {
        QFETCH(bool, button);
        QFETCH(bool, whenChecked);
        UpdateHost host;
        Setup s(host);
        s.serve(host, QByteArray(100000, 'n'));
        if (!whenChecked) {
            host.routes["/DovraBook2012.exe"].sendOnly = 60000;
            host.routes["/DovraBook2012.exe"].stall = true;
        }
        Window win(s);
        win.update();
        if (whenChecked)
            QTRY_VERIFY(win.memo().endsWith(QStringLiteral("下载完成，正在更新程序。")));
        else
            QTRY_COMPARE(QFileInfo(s.temp()).size(), 60000); // written while the body is unfinished
        QVERIFY(QFile::exists(s.temp()));
        if (button)
            win.quit();
        else
            win.w.close();
        QVERIFY(!win.w.isVisible());
        QVERIFY(!QFile::exists(s.temp()));
        QTest::qWait(1100); // past the swap timer
        QCOMPARE(s.program(), QByteArray("old program"));
        QVERIFY(!QFile::exists(s.temp()));
    }

    // A server without Content-Length: the gauge has no end (maximum 0) while the file arrives.
    void noAnnouncedSize()
    {
        UpdateHost host;
        Setup s(host);
        const QByteArray program(50000, 'p');
        s.serve(host, program);
        host.routes["/DovraBook2012.exe"].announceLength = false;
        host.routes["/DovraBook2012.exe"].stall = true;
        host.routes["/DovraBook2012.exe"].sendOnly = 20000;
        Window win(s);
        win.update();
        QTRY_VERIFY(QFile(s.dir.filePath(TForm1::TempName)).size() >= 20000);
        QCOMPARE(win.gauge()->maximum(), 0);
    }

    // Addresses: ftp does nothing, an unknown scheme says "不可识别的地址！".
    void addresses()
    {
        UpdateHost host;
        host.routes["/var2012.asp"] = {200, "13"};
        for (const QString &url : {QStringLiteral("ftp://127.0.0.1/DovraBook2012.exe"), QStringLiteral("gopher:x")}) {
            Setup s(host, url);
            Window win(s);
            win.update();
            QTRY_VERIFY(win.memo().endsWith(Starting));
            QTest::qWait(100);
            auto *box = win.w.findChild<QMessageBox *>();
            if (url.startsWith(u"ftp")) {
                QVERIFY(!box);
            } else {
                QVERIFY(box);
                QCOMPARE(box->text(), QStringLiteral("不可识别的地址！"));
            }
            QCOMPARE(s.program(), QByteArray("old program"));
        }
    }

    // A second press while a download runs is ignored.
    void secondPressIgnored()
    {
        UpdateHost host;
        Setup s(host);
        s.serve(host, QByteArray(50000, 'p'));
        host.routes["/DovraBook2012.exe"].stall = true;
        host.routes["/DovraBook2012.exe"].sendOnly = 1000;
        Window win(s);
        win.update();
        QTRY_COMPARE(host.requests.size(), 2);
        win.update();
        QTest::qWait(200);
        QCOMPARE(host.requests.size(), 2);
    }

    // The version answer (at most 64 bytes) and the signature (at most 1 KB) are read no further:
    // more, announced or sent (also without end), is refused at once, and nothing is installed.
    void shortAnswersLimited_data()
    {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("body"); // "SIG" stands for the good signature
        QTest::addColumn<bool>("endless");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("message"); // empty: the update goes through
        const QString unknown = Starting + Sep + QStringLiteral("服务器给出的版本号无法识别，升级没有完成。");
        const QString unsigned_ = QStringLiteral("下载的文件没有通过签名校验，已删除，程序没有改变。");
        QTest::newRow("version of 64 bytes") << QByteArray("/var2012.asp") << QByteArray("13" + QByteArray(62, ' ')) << false << qint64(-1) << "";
        QTest::newRow("version of 65 bytes") << QByteArray("/var2012.asp") << QByteArray("13" + QByteArray(63, ' ')) << false << qint64(-1) << unknown;
        QTest::newRow("version without end") << QByteArray("/var2012.asp") << QByteArray("13") << true << qint64(-1) << unknown;
        QTest::newRow("version announcing 200 MB") << QByteArray("/var2012.asp") << QByteArray("13") << false << qint64(200) * 1024 * 1024 << unknown;
        QTest::newRow("signature of 1025 bytes") << QByteArray("/DovraBook2012.exe.sig") << QByteArray("SIG" + QByteArray(961, ' ')) << false << qint64(-1) << unsigned_;
        QTest::newRow("signature without end") << QByteArray("/DovraBook2012.exe.sig") << QByteArray("SIG") << true << qint64(-1) << unsigned_;
        QTest::newRow("signature announcing 600 MB") << QByteArray("/DovraBook2012.exe.sig") << QByteArray("SIG") << false << qint64(600) * 1024 * 1024 << unsigned_;
    }
    void shortAnswersLimited()
    {
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(qint64, announced);
        QFETCH(QString, message);
        UpdateHost host;
        Setup s(host);
        const QByteArray program = QByteArray("new program ") + QByteArray(50000, 'x');
        s.serve(host, program);
        UpdateHost::Route &r = host.routes[route];
        r.body = body.replace("SIG", r.body);
        r.endless = endless;
        r.announceLength = !endless;
        r.announced = announced;
        r.stall = announced >= 0;
        Window win(s);
        win.update();
        if (message.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!win.w.isVisible(), 10000);
            QCOMPARE(s.program(), program);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(win.memo().endsWith(Sep + message), 10000);
        QTest::qWait(1300); // past the swap timer
        QCOMPARE(s.program(), QByteArray("old program"));
        QVERIFY(!QFile::exists(s.temp()));
        if (route == "/var2012.asp")
            QCOMPARE(host.requests.size(), 1); // nothing downloaded
    }

    // Whatever stands under the download's name that is not a plain file (a link to another
    // file or to nowhere, a folder, a pipe) is left as it is and nothing is downloaded: nothing
    // is ever written through it. A plain file an earlier run left is replaced.
    void downloadNameTaken_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("says");
        QTest::newRow("link to another file") << "link" << "一个链接";
        QTest::newRow("link to nowhere") << "dangling" << "一个链接";
        QTest::newRow("folder") << "dir" << "一个目录";
        QTest::newRow("pipe") << "fifo" << "一个管道";
    }
    void downloadNameTaken()
    {
        QFETCH(QString, shape);
        QFETCH(QString, says);
        UpdateHost host;
        Setup s(host);
        s.serve(host, QByteArray(300000, 'n'));
        const QString victim = s.dir.filePath(QStringLiteral("notes.txt"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        Window win(s); // made before the name is taken: its start must not clear it
        const QByteArray temp = QFile::encodeName(s.temp());
        if (shape == u"link")
            QCOMPARE(::symlink(QFile::encodeName(victim).constData(), temp.constData()), 0);
        else if (shape == u"dangling")
            QCOMPARE(::symlink("gone.txt", temp.constData()), 0);
        else if (shape == u"dir")
            QVERIFY(QDir().mkdir(s.temp()));
        else
            QCOMPARE(::mkfifo(temp.constData(), 0600), 0);
        win.update();
        QTRY_VERIFY_WITH_TIMEOUT(win.memo().endsWith(
                                     QStringLiteral("无法下载：“%1”是%2，不是本程序的下载文件，请检查后删除。升级没有完成。").arg(s.temp(), says)),
                                 10000);
        QTest::qWait(200);
        QCOMPARE(host.requests.size(), 1); // the version only
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me"));
        QVERIFY(!QFile::exists(s.dir.filePath(QStringLiteral("gone.txt"))));
        struct stat st {};
        QCOMPARE(::lstat(temp.constData(), &st), 0); // still there, untouched
        QCOMPARE(s.program(), QByteArray("old program"));
    }

    // A download a killed run left goes when the updater starts; one another running updater is
    // still writing (it holds it locked) stays.
    void leftDownloadRemovedAtStart_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("left by a killed run") << false;
        QTest::newRow("being written by another updater") << true;
    }
    void leftDownloadRemovedAtStart()
    {
        QFETCH(bool, held);
        UpdateHost host;
        Setup s(host);
        QFile left(s.temp());
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(QByteArray(65536, 'k'));
        left.flush();
        if (held)
            QCOMPARE(::flock(left.handle(), LOCK_EX | LOCK_NB), 0);
        Window win(s);
        QCOMPARE(QFile::exists(s.temp()), held);
    }

    // SIGTERM or SIGHUP in the middle of a download ends the updater as 退出 does: the window
    // closes and the download's file goes.
    void endSignalsQuitLikeExit_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void endSignalsQuitLikeExit()
    {
        QFETCH(int, signal);
        UpdateHost host;
        Setup s(host);
        s.serve(host, QByteArray(100000, 'n'));
        host.routes["/DovraBook2012.exe"].sendOnly = 60000;
        host.routes["/DovraBook2012.exe"].stall = true;
        Window win(s);
        closeOnEndSignals(&win.w);
        win.update();
        QTRY_COMPARE(QFileInfo(s.temp()).size(), 60000);
        ::raise(signal);
        QTRY_VERIFY(!win.w.isVisible());
        QVERIFY(!QFile::exists(s.temp()));
        QCOMPARE(s.program(), QByteArray("old program"));
    }

    // The real program: SIGTERM ends it normally (exit code 0) instead of killing it.
    void endSignalEndsTheProgram()
    {
        UpdateHost host;
        Setup s(host);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess update;
        update.setProcessEnvironment(env);
        update.start(QCoreApplication::applicationDirPath() + QStringLiteral("/update"),
                     {QStringLiteral("--settings"), s.dir.filePath(QStringLiteral("DovraBook2012.ini"))});
        QVERIFY(update.waitForStarted());
        QTest::qWait(1500); // its window is up
        ::kill(pid_t(update.processId()), SIGTERM);
        QVERIFY(update.waitForFinished(10000));
        QCOMPARE(update.exitStatus(), QProcess::NormalExit);
        QCOMPARE(update.exitCode(), 0);
    }

    // The signing tool signs the release for the version given; that is what the updater checks.
    void signingTool()
    {
        QTemporaryDir dir;
        const Signature::KeyPair keys = Signature::generate();
        QFile key(dir.filePath(QStringLiteral("key.pem")));
        key.open(QIODevice::WriteOnly);
        key.write(keys.privateKeyPem);
        key.close();
        QFile file(dir.filePath(QStringLiteral("DovraBook2012")));
        file.open(QIODevice::WriteOnly);
        file.write("release");
        file.close();
        QProcess tool;
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sign-update"), {key.fileName(), file.fileName(), QStringLiteral("13")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QByteArray::fromBase64(tool.readAllStandardOutput().trimmed()), keys.publicKey);
        QFile sig(file.fileName() + QStringLiteral(".sig"));
        QVERIFY(sig.open(QIODevice::ReadOnly));
        const QByteArray signature = sig.readAll();
        const QByteArray sha256 = QCryptographicHash::hash("release", QCryptographicHash::Sha256);
        QCOMPARE(Signature::updateMessage(QStringLiteral("13"), sha256),
                 QByteArray("DovraBook2012 update\nversion=13\nsha256=" + sha256.toHex() + "\n"));
        QVERIFY(Signature::verify(Signature::updateMessage(QStringLiteral("13"), sha256), signature, keys.publicKey));
        QVERIFY(!Signature::verify(Signature::updateMessage(QStringLiteral("14"), sha256), signature, keys.publicKey));
        QVERIFY(!Signature::verify(Signature::updateMessage(QStringLiteral("13"), QCryptographicHash::hash("releasE", QCryptographicHash::Sha256)),
                                   signature, keys.publicKey));
        QVERIFY(!Signature::verify("release", signature, keys.publicKey));
    }

    // Without a version, or with one that is none, the tool signs nothing.
    void signingToolRefuses_data()
    {
        QTest::addColumn<QStringList>("version");
        QTest::newRow("no version") << QStringList();
        QTest::newRow("not a version") << QStringList{"13a"};
        QTest::newRow("two lines") << QStringList{"13\nsha256=00"};
    }
    void signingToolRefuses()
    {
        QFETCH(QStringList, version);
        QTemporaryDir dir;
        QFile key(dir.filePath(QStringLiteral("key.pem")));
        key.open(QIODevice::WriteOnly);
        key.write(Signature::generate().privateKeyPem);
        key.close();
        QFile file(dir.filePath(QStringLiteral("DovraBook2012")));
        file.open(QIODevice::WriteOnly);
        file.write("release");
        file.close();
        QProcess tool;
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sign-update"), QStringList{key.fileName(), file.fileName()} + version);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY(!QFile::exists(file.fileName() + QStringLiteral(".sig")));
    }
};

QTEST_MAIN(TestUpdater)
#include "test_updater.moc"
