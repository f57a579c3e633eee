#include "support/preload.h"

#include <link.h>

#include <QFileInfo>
#include <QStringList>

namespace dz::test {

namespace {

int Visiter(dl_phdr_info* info, size_t, void* data) {
    const QString nom = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : "");
    if (QFileInfo(nom).fileName().startsWith(QStringLiteral("libasan.so"))) {
        *static_cast<QString*>(data) = nom;
        return 1;
    }
    return 0;
}

}  // namespace

QString RuntimeSanitizer() {
    QString chemin;
    dl_iterate_phdr(Visiter, &chemin);
    return chemin;
}

void Precharger(QProcessEnvironment& env, const QString& bibliotheque) {
    QStringList liste;
    const QString runtime = RuntimeSanitizer();
    if (!runtime.isEmpty()) liste << runtime;
    liste << bibliotheque;
    env.insert(QStringLiteral("LD_PRELOAD"), liste.join(QLatin1Char(':')));
}

}  // namespace dz::test
