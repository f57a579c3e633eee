#include "upload/launch_upload.h"

#include "core/log.h"

namespace dz {

namespace {
std::function<void(const QString&, bool)>& MoteurTests() {
    static std::function<void(const QString&, bool)> moteur;
    return moteur;
}
}  // namespace

void LaunchUpload(const QString& NoUL, bool Auto) {
    if (MoteurTests()) {
        MoteurTests()(NoUL, Auto);
        return;
    }
    TraceLog(QStringLiteral("Stub: LaunchUpload(%1, %2) is not built yet")
                 .arg(NoUL, Auto ? QStringLiteral("True") : QStringLiteral("False")));
}

void SetLaunchUploadForTests(std::function<void(const QString&, bool)> Engine) {
    MoteurTests() = std::move(Engine);
}

}  // namespace dz
