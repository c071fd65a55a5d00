#pragma once

#include <QString>
#include <QValidator>

namespace dovra {

// A one-line field stores what was pasted into it on one line: a line break (CR, LF or both) or a
// TAB becomes a space. Lists, footers and exported rows would otherwise break or show "line1…".
QString singleLine(const QString &text);

// Does the replacing in a QLineEdit as the text is typed, pasted or set.
class SingleLineValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// From now on every one-line text box of the program (page fields, grid cell editors, dialogs)
// that has no validator of its own gets a SingleLineValidator when it is first shown.
void installSingleLineFields();

} // namespace dovra
