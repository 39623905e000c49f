#pragma once

// What the file routes share: their text answers, the confinement of every path they read or
// write to the data folder, and the per-request temporary folder.

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QTemporaryDir;
class StatementFailures;
namespace httplib {
struct Response;
}

namespace FileRouteSupport {

// A refusal or a plain answer: the status, then the text as "text/plain".
void setText(httplib::Response &res, int status, const QString &text);
// A success body as "text/json".
void setJson(httplib::Response &res, const QString &json);

// Base64 text of an id's decimal digits, as the answers carry ids.
QString idText(quint64 id);
// Base64 (lenient: characters outside the alphabet are skipped) read as UTF-8 text.
QString fromBase64(const QString &text);
// A decimal unsigned 32-bit number: digits only (no sign, blank or other base).
std::optional<quint32> parseUInt32(const QString &text);
// The same, 0 when the text is not one.
quint32 toUInt32(const QString &text);

// The canonical path of the data folder; empty when it does not exist.
QString canonicalDataDir();
// True when `canonical` (an already canonical path) lies strictly inside `root`.
bool isWithin(const QString &canonical, const QString &root);
// The canonical path of an existing file that resolves, links followed, inside the data folder
// or inside `ownRoot` (the request's temporary folder) when given; empty otherwise (logged).
QString readablePath(const QString &path, const QString &ownRoot = QString());
// True when the existing folder resolves inside the data folder (logged when not).
bool isConfinedDir(const QString &dir);
// Makes a folder of the data folder (one level) when it is missing; true when it is there as
// a folder inside the data folder.
bool ensureConfinedDir(const QString &dir);

// Moves a finished file into place in one rename, replacing what is there (a link there is
// replaced itself, never written through). The target's folder must be confined.
bool moveIntoPlace(const QString &from, const QString &to);

// The client file name's base name: no folder, up to its first dot, at most 255 characters.
QString baseName(const QString &clientFileName);

// The routes write the library under its one lock (LibraryLock::Write, the lock of the API's
// mutations too) around their statements only: the uploads that run at once (a multitrack
// project is sent track by track, in parallel) read and write their rows one after the other,
// while their files arrive and are analysed in parallel. What a route changes it reads again
// inside the lock.
//
// Answers 500 with the database's reason when a statement failed since `failures` began, and
// then answers true: a failed statement is never taken for a missing row.
bool failedStatement(httplib::Response &res, const StatementFailures &failures);

// A temporary folder of its own for one request, in the system temporary folder; removed with
// the object. Null when it cannot be made (logged).
std::shared_ptr<QTemporaryDir> requestTempDir();

} // namespace FileRouteSupport
