#pragma once

#include <QString>

namespace dovra {

// Settings of the program itself, kept in DovraBook2012.ini beside the data file. Every key is
// optional; a missing key has the default below.
struct ProgramSettings
{
    // This release's version: 在线升级 and the updater compare the update host's answer with it.
    static inline const QString ProgramVersion = QStringLiteral("12");
    static inline const QString IniName = QStringLiteral("DovraBook2012.ini");
    static inline const QString DataFileName = QStringLiteral("fmy.dll");
    static inline const QString DefaultPassword = QStringLiteral("kq7w2rtx9pbe");
    static inline const QString DefaultWebSite = QStringLiteral("https://www.dovrabook.example");
    // The publisher's Ed25519 public key (raw 32 bytes, base64) that signs the updates.
    static inline const QString DefaultUpdateKey = QStringLiteral("DdYkuOIXDeJhf7RSkV9Kh+WEvjA7qU/QPB/Y/Htgzjc=");

    QString dataDir;                        // absolute folder of the data file
    QString databasePassword = DefaultPassword;
    QString webSite = DefaultWebSite;
    QString versionUrl;                     // the site's /var2012.asp unless set
    QString downloadUrl;                    // the site's /DovraBook2012.exe unless set
    QString contact;                        // the status line's contact text
    QString helpTarget;                     // what the 帮助 link opens
    int webTimeoutSeconds = 30;             // how long to wait for the update server
    int maxDownloadMB = 200;                // the largest update the updater downloads (MiB)
    QString updateKey = DefaultUpdateKey;   // checks the signature of a downloaded update
    int backupKeep = 10;                    // automatic backups kept; 0 turns them off
    int backupMonths = 12;                  // and the newest of each of so many months
    QString backupFolder;                   // where they go; empty: backups/ beside the data file

    QString dataFile() const;               // dataDir/fmy.dll
    QString iniFile() const;                // dataDir/DovraBook2012.ini
    QString feedbackUrl() const;            // the site's /help.htm
    QString homeUrl() const;                // the site's root with ?id=2012_1

    // Reads DIR/DovraBook2012.ini when it exists; the folder is made absolute.
    static ProgramSettings load(const QString &dataDir);
    // Reads the settings file named (when it exists); its folder is the data folder.
    static ProgramSettings loadFile(const QString &iniFile);

    // Where the data file is: `given` when set; else `programFolder` when a data file lies there
    // (portable use); else the user's data folder. The program and the updater both ask this.
    static QString dataFolder(const QString &given, const QString &programFolder);
    // $XDG_DATA_HOME/DovraBook2012 (~/.local/share/DovraBook2012).
    static QString userDataFolder();
};

// The settings of this run, set once at start.
const ProgramSettings &programSettings();
void setProgramSettings(const ProgramSettings &settings);

} // namespace dovra
