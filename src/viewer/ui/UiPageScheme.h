#pragma once
// Pages are shown through a scheme of our own. A page that declares no character set (our
// generated pages, many older GBK pages) is served as GBK: the browser engine would guess the
// encoding from its bytes and gets short Chinese texts wrong. Everything a page refers to comes
// through the scheme too, so its pictures show although file: pages may read no local files.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineProfile;

namespace PageScheme {

inline constexpr const char *kScheme = "zelvora";

// Before the application object is created.
void registerScheme();
// Once per browser profile; later calls do nothing.
void install(QWebEngineProfile *profile);

// The picture kinds a pane shows (lower-case suffixes): the browser engine's own, and every kind
// that Qt's image readers read, which the scheme serves converted to PNG.
QStringList pictureFormats();

// True when the start of an HTML file declares its character set.
bool declaresCharset(const QByteArray &head);
// The address the browser pane is sent to for a local file: our scheme for a page, file: else.
QUrl urlFor(const QString &path);

} // namespace PageScheme
