#include "options/frm_setup_ftp_test.h"

#include "core/log.h"

namespace dz {

namespace {
std::function<void(const ParametresTestFtp&)>& Seam() {
    static std::function<void(const ParametresTestFtp&)> test;
    return test;
}
}  // namespace

void SetTesterCnxForTests(std::function<void(const ParametresTestFtp&)> Test) {
    Seam() = std::move(Test);
}

FrmSetupFTPTest& SetupFTPTestWindow() {
    static FrmSetupFTPTest fenetre;
    return fenetre;
}

void FrmSetupFTPTest::Show(QWidget*) {}

void FrmSetupFTPTest::TesterCnx(const ParametresTestFtp& P) {
    if (Seam()) {
        Seam()(P);
        return;
    }
    // The settings themselves are not logged: a password is among them.
    TraceLog(QStringLiteral("Stub: FrmSetupFTPTest:TesterCnx is not built yet"));
}

}  // namespace dz
