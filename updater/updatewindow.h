#pragma once

#include "core/programsettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace dovra::updater {

// The updater's window: asks the update server whether a newer main program exists, downloads
// it beside the old one with a progress gauge, checks its signature and puts it in place.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // `folder` holds the main program and the temporary download; `settings` name the update
    // host, the signing key, the time-out and the largest download.
    TForm1(const QString &folder, const ProgramSettings &settings, QWidget *parent = nullptr);
    ~TForm1() override;

    static inline const QString Caption = QStringLiteral("Dovra家庭理财软件自动升级工具");
#ifdef Q_OS_WIN
    static inline const QString ProgramName = QStringLiteral("DovraBook2012.exe");
#else
    static inline const QString ProgramName = QStringLiteral("DovraBook2012");
#endif
    static inline const QString TempName = QStringLiteral("DovraBook2012.tmp");
    // A download slower than this on average over a whole time-out ([Web] Timeout) is given up.
    static constexpr qint64 MinimumBytesPerSecond = 4 * 1024;
    // What the network may hold for the download before it waits for the file to take it.
    static constexpr qint64 ReadBufferSize = 256 * 1024;
    // The host's version answer and a signature are short by nature: a longer one is refused as
    // it comes, so an answer without end costs no more memory than this.
    static constexpr qint64 MaxVersionBytes = 64;
    static constexpr qint64 MaxSignatureBytes = 1024;

    // 1 for an http or https address, 2 for ftp, 0 for anything else.
    static int UrlKind(const QString &url);

    void BitBtn1Click(); // 升级: ask for the version, then download, verify and swap
    void BitBtn3Click(); // 退出: close the window, ending the program
    void StartDownload(const QString &url, const QString &file);
    void DownloadToFile(const QString &url, const QString &file);
    void Timer1Timer(); // a second after a verified download: the new program replaces the old

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QNetworkRequest request(const QString &url) const;
    void appendMemo(const QString &message);
    void versionAnswered();
    void downloadStarted();
    bool takeArrived();
    void checkRate();
    void downloadFinished();
    void signatureAnswered();
    void giveUp(const QString &message);
    void dropDownload();
    void limitAnswer(qint64 limit, void (TForm1::*refuse)());
    void versionTooLong();
    void signatureTooLong();
    qint64 downloadLimit() const;

    QString m_folder;
    ProgramSettings m_settings;
    QWidget *Panel2;
    QLabel *Image1;
    QWidget *Panel1;
    QPlainTextEdit *Memo1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn3;
    QProgressBar *g;
    QNetworkAccessManager *m_network;
    QTimer Timer1;
    QFile m_file;                // the download, open from its making until it replaces the program or goes
    QString m_tempPath;          // its name
    bool m_tempMade = false;     // m_file is this run's download and not (yet) the program
    QCryptographicHash m_sha256{QCryptographicHash::Sha256}; // of what went into m_file
    qint64 m_received = 0;       // bytes written to m_file
    qint64 m_receivedAtCheck = 0; // as it was at the last rate check
    QTimer m_rateCheck;
    QString m_downloadUrl;
    QString m_version; // announced by the host; the signature must be for it
    QPointer<QNetworkReply> m_reply;
    bool m_busy = false;
    bool m_answerLate = false; // the short answer under way was cut at its deadline
    bool m_workBegun = false;
};

} // namespace dovra::updater
