// File names are bytes. Where the command line carries them in a QString,
// each byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80 + byte, so the exact bytes come back when the name is used.
#pragma once

#include <QString>

#include <string>

namespace cli {

// An argument or a name as the system gives it.
QString NameFromBytes(const std::string& bytes);

// The bytes that NameFromBytes made the name from; other text as UTF-8.
std::string BytesOfName(const QString& name);

// A name or an argument as a line meant for a person shows it: escaped as
// the report escapes it, so that no control character reaches a terminal.
QString Shown(const QString& name);
QString Shown(const std::string& bytes);

}  // namespace cli
