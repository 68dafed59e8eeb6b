#pragma once
// What an Office file's container says before LibreOffice reads it: a file with an open password
// is a whole container holding encrypted parts (a compound file with an "EncryptionInfo" stream, a
// Word or Excel binary file marked encrypted, an OpenDocument file whose parts are encrypted); a
// damaged one (cut short, overwritten) is not a whole container at all. The two look alike to
// LibreOffice, which says only that it cannot load the file.
#include <QString>

namespace OfficeFile {

enum class State {
    Whole,     // a whole zip or compound file without encryption
    Protected, // a whole container with encrypted contents: it has an open password
    Damaged,   // a zip or compound file that is not whole
    Other,     // neither a zip nor a compound file (RTF, HTML, text, anything)
};

// Reads the file's container (at most its first 256 MB); a file that cannot be read is Other.
State StateOf(const QString &path);

} // namespace OfficeFile
