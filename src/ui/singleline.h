#pragma once

#include "core/singleline.h"

#include <QValidator>

namespace dovra {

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
