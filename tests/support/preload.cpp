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
    if (!runtime.isEmpty()) {
        liste << runtime;
        // The sanitizer's allocator reads the monotonic clock while it holds
        // a size class's lock (to time its next return of memory to the
        // system). A preloaded clock library answers that first call by
        // reading the time zone, which allocates: from the same size class
        // for "Europe/Paris", and the program hangs before its first line.
        // Without that return the allocator never reads the clock.
        QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!options.isEmpty()) options += QLatin1Char(':');
        env.insert(QStringLiteral("ASAN_OPTIONS"), options + QStringLiteral("allocator_release_to_os_interval_ms=-1"));
    }
    liste << bibliotheque;
    env.insert(QStringLiteral("LD_PRELOAD"), liste.join(QLatin1Char(':')));
}

}  // namespace dz::test
