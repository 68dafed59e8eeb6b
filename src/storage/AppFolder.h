#pragma once
// Where the application folder ("Law.mdb", "LawConfig.ini", "Law", "Temp") is, decided once at start.
//
// - Portable: the program's own folder holds "Law.mdb". That folder is the application folder,
//   as on a library carried on a USB stick.
// - Installed: otherwise, when the supplied empty database lies in the program's data folder
//   (<program folder>/../share/zelvora/Law.mdb, in an installation and in the build tree alike),
//   the application folder is the user's data folder (~/.local/share/Zelvora/). Its "Law.mdb" is
//   copied from the supplied one at the first start; the supplied one is never opened.
// - Neither: the program's own folder, where opening the missing database then reports it.
//
// In the build tree the data folder also holds a marker file. An earlier build kept its library
// in the build folder itself ("Law.mdb" and "Law/" beside the program, which lay there then); a
// build, a clean or "rm -rf build" could destroy it. On the first installed start of a build's
// program with no database in the user's data folder, such a library with rows is copied there
// (never moved; nothing of it is changed) and the user is told.
#include <QString>

namespace AppFolder {

enum class Mode { Portable, Installed, Missing };

struct Place {
    Mode mode = Mode::Missing;
    QString appDir;   // the application folder, ends with "/"
    QString notice;   // something the user must be told (a library was taken over), or empty
    QString error;    // why the database could not be made ready, or empty
};

// The folder, relative to the program's folder, that holds the supplied database.
QString DataFolderFromProgram();
// A helper program of ours named `name` for the program in `programDir`: beside it in a build
// tree, else in the installed helpers' folder; the one beside it when neither is there.
QString HelperProgram(const QString &programDir, const QString &name);
// The name of the marker file that makes a data folder the build tree's. Its first line names the
// build folder relative to the data folder ("../.." when it names none).
inline constexpr const char *kBuildTreeMarker = "build-tree";

// The user's data folder: the desktop's data location + "/Zelvora" (no "/" at its end). It does
// not follow the program file's name, so that a renamed program finds the same library.
QString UserDataFolder();

// Decides the application folder for the program file `programFile` and, in installed mode, makes
// its database ready in `userDataFolder`: copied from the supplied one, or taken over from an
// earlier build. Never replaces a file or folder that exists. Every step that can be cut short
// works on a scratch name first, so that a start that was killed leaves no half-made database:
// the next start does the work again.
Place Resolve(const QString &programFile, const QString &userDataFolder);

} // namespace AppFolder
