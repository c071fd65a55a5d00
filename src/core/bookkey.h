#pragma once

#include "db/bookkey.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace dovra {

class Database;

// The key the book of this run is opened with: the program's key (the settings') unless a
// passphrase opened it. Backups are written under it too.
BookKey currentBookKey();
void setCurrentBookKey(const BookKey &key);

// A change of the book's key that could not be made. The message is for the user; the book is
// as it was.
class BookKeyError : public std::runtime_error
{
public:
    explicit BookKeyError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Beside a book with a passphrase lies "fmy.dll.passphrase": it says the book has one (a book
// that does not open with the program's key is otherwise a damaged one), and, when the family
// asked for a recovery code, the public half of the code and the passphrases sealed to it
// (newest first; older ones open older backups). It never holds anything that opens the book
// without the code.
struct PassphraseNote
{
    QByteArray publicKey;     // X25519, 32 bytes; empty: no recovery code
    QList<QByteArray> sealed; // each passphrase sealed to publicKey
};
QString passphraseNotePath(const QString &dataFile);
std::optional<PassphraseNote> readPassphraseNote(const QString &dataFile);

// A recovery code: an X25519 private key written as 52 letters and digits in groups of four.
struct RecoveryCode
{
    QString text;
    QByteArray publicKey;
};
RecoveryCode newRecoveryCode();
// The passphrase sealed to `publicKey` (an ephemeral X25519 key, HKDF-SHA256, AES-256-GCM).
QByteArray sealPassphrase(const QByteArray &publicKey, const QString &passphrase);
// The passphrases the code unseals from the note, newest first; nothing when the code is not the
// note's (typing mistakes in the code included).
std::optional<QList<QString>> unsealPassphrases(const PassphraseNote &note, const QString &code);
// The passphrase of the book at `dataFile` the code gives back (the first sealed one that opens
// it), or nothing.
std::optional<QString> recoverPassphrase(const QString &dataFile, const QString &code);

// A word on a passphrase: "太短" under 8 characters (refused), else "弱", "中等" or "强".
QString passphraseStrength(const QString &passphrase);
inline constexpr int ShortestPassphrase = 8;

// What a recovery code does at a change of key.
enum class Recovery {
    Keep, // seal the new passphrase to the code made before (when there is one)
    New,  // a new code (given back by changeBookKey), the older sealed passphrases dropped
    None, // no code: the note holds nothing but the fact that the book has a passphrase
};

// Writes the open book `db` (the file `dataFile`, no transaction open) under `to`: into a scratch
// file beside it through sqlcipher_export (the target keyed by parameter), checks that it opens
// with `to` and holds every row, flushes it, notes a passphrase beside the book, renames it over
// the book and flushes the folder. A kill at any moment leaves a book that opens with exactly one
// of the two keys, with every row; the next start removes a scratch file left. The connection
// still reads the old file: the caller opens the book again with `to` (the program's key when
// `to` is not a passphrase: the note goes). Gives the new recovery code for Recovery::New.
std::optional<RecoveryCode> changeBookKey(Database &db, const QString &dataFile, const BookKey &to, Recovery recovery);

// Writes a copy of the file `from` (opened with `fromKey`) to `to` under `toKey`, checked and
// flushed; `to` must not exist. Used to bring a backup made under another key into the book's.
void copyUnderKey(const QString &from, const BookKey &fromKey, const QString &to, const BookKey &toKey);

// For tests of what a kill leaves: called with the name of each step of changeBookKey as it is
// reached ("exported", "checked", "noted", "renamed", "done").
void setBookKeyStepHook(std::function<void(const char *step)> hook);

} // namespace dovra
