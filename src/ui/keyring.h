#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace dovra {

// The desktop's password keyring (the Secret Service, through QtKeychain; never a plain file in
// its place), holding a book's passphrase under the book's own path. Every call returns at once:
// a keyring may take its time (it may ask the user to unlock it) and must not hold a window up.
// `done` runs later on the GUI thread, unless `context` is gone by then; a keyring that has not
// answered in 8 seconds counts as none.
namespace Keyring {

enum class Result { Done, NoKeyring, Failed };

void read(const QString &book, QObject *context, std::function<void(std::optional<QString>)> done);
void remember(const QString &book, const QString &passphrase, QObject *context, std::function<void(Result)> done);
void forget(const QString &book);

// Whether this run found or put the book's passphrase in the keyring (a change of passphrase
// then puts the new one there).
bool &heldThisRun();

// What "no keyring" is told: the passphrase is not remembered.
inline const QString NoKeyringText = QStringLiteral("本机没有密码钥匙串，无法记住账本密码");

} // namespace Keyring

} // namespace dovra
