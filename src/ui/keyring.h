#pragma once

#include <QString>

#include <optional>

namespace dovra {

// The desktop's password keyring (the Secret Service, through QtKeychain; never a plain file in
// its place), holding a book's passphrase under the book's own path.
namespace Keyring {

enum class Result { Done, NoKeyring, Failed };

// What is kept for `book`; nothing when none is, or when there is no keyring.
std::optional<QString> passphraseOf(const QString &book);
Result remember(const QString &book, const QString &passphrase);
Result forget(const QString &book);

// What "no keyring" is told: the passphrase is not remembered.
inline const QString NoKeyringText = QStringLiteral("本机没有密码钥匙串，无法记住账本密码");

} // namespace Keyring

} // namespace dovra
