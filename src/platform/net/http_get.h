// One HTTP(S) GET that gives up after a time limit: the body, or why not.
#pragma once

#include <QByteArray>
#include <QString>

namespace dz::platform {

// 0 and the body when the server answered 200; else a non-zero code (the
// HTTP status, or -1 when no answer came) and the reason in Erreur.
qint32 HttpGet(const QString& Url, int DelaiMs, QByteArray& Corps, QString& Erreur);

}  // namespace dz::platform
