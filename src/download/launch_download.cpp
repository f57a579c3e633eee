#include "download/launch_download.h"

#include "core/log.h"

namespace dz {

namespace {
std::function<void(const QString&, bool)>& MoteurTests() {
    static std::function<void(const QString&, bool)> moteur;
    return moteur;
}
}  // namespace

void LaunchDownload(const QString& NoDL, bool Auto) {
    if (MoteurTests()) {
        MoteurTests()(NoDL, Auto);
        return;
    }
    TraceLog(QStringLiteral("Stub: LaunchDownload(%1, %2) is not built yet")
                 .arg(NoDL, Auto ? QStringLiteral("True") : QStringLiteral("False")));
}

void SetLaunchDownloadForTests(std::function<void(const QString&, bool)> Engine) {
    MoteurTests() = std::move(Engine);
}

}  // namespace dz
