#pragma once

#include <QString>

namespace dovra {

// What opens a book: its secret and how many rounds of key derivation turn the secret into the
// cipher key. A book without a passphrase of its own is opened with the program's key from the
// ini file (and the rounds every such book has been written with); a book with a passphrase
// takes many more rounds, so that guessing passphrases against a copied file is slow.
struct BookKey
{
    static constexpr int ProgramKeyRounds = 64000;
    static constexpr int PassphraseRounds = 256000;

    QString secret;
    int rounds = ProgramKeyRounds;

    BookKey() = default;
    // The program's key (DovraBook2012.ini).
    BookKey(const QString &programKey) // NOLINT: a plain password is the program's key
        : secret(programKey)
    {
    }
    static BookKey passphrase(const QString &phrase)
    {
        BookKey k(phrase);
        k.rounds = PassphraseRounds;
        return k;
    }
    bool isPassphrase() const { return rounds == PassphraseRounds; }
    bool operator==(const BookKey &) const = default;
};

} // namespace dovra
