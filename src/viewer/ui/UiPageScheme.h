#pragma once
// Pages that declare no character set (our generated pages, many older GBK pages) are read as
// GBK. The browser engine guesses the encoding of such a page from its bytes and gets short
// Chinese texts wrong, so these pages are served through a scheme of our own that names the
// character set; everything they refer to comes through it too.
#include <QByteArray>
#include <QString>
#include <QUrl>

class QWebEngineProfile;

namespace PageScheme {

inline constexpr const char *kScheme = "zelvora";

// Before the application object is created.
void registerScheme();
// Once per browser profile; later calls do nothing.
void install(QWebEngineProfile *profile);

// True when the start of an HTML file declares its character set.
bool declaresCharset(const QByteArray &head);
// The address the browser pane is sent to for a local file.
QUrl urlFor(const QString &path);

} // namespace PageScheme
