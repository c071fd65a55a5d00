#pragma once

#include <QChar>
#include <QString>

namespace dovra {

// The lower-case pinyin initial of a character given by its two-byte GB2312/GBK code (the first
// two bytes of `gbk`), found from the code's place in GB2312's first-level characters, which are
// ordered by pinyin. A code outside those ranges has no letter: the result is QChar(0).
QChar PinyinInitial(const char *gbk);
QChar PinyinInitial(unsigned code);

// The mnemonic code of a name: the initials of its characters in order, for example 餐饮 → cy.
// Ends are trimmed; characters without an initial add nothing; single-byte characters (Latin
// letters, digits, signs) are kept in lower case, inner spaces are left out, and so is a lone
// surrogate (half of a character) without taking the next character along.
QString MnemonicCode(const QString &name);

} // namespace dovra
