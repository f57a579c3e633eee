// The options window on real settings files of a temporary application folder.
#pragma once

#include <QDir>
#include <QStringList>
#include <string>

#include "core/folders.h"
#include "core/log.h"
#include "core/options_state.h"
#include "options/frm_setup.h"
#include "platform/winapi/ini_engine.h"
#include "shell/frm_main.h"
#include "support/fixture.h"
#include "system/sysinfo.h"

namespace dz::test {

class OptionsTest : public DozerorTest {
  protected:
    static inline const QString kMain = QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror.Ini");
    static inline const QString kInternet =
        QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Internet.Ini");
    static inline const QString kMail = QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Mail.Ini");

    void SetUp() override {
        DozerorTest::SetUp();
        freshRun();
    }

    // The program state of a new run, in the same application folder, whose
    // drive C: exists so that the default folders can be made.
    void freshRun() {
        ResetProgramState();
        QDir().mkpath(path(QStringLiteral("drives/C")));
    }

    // A settings file written behind the INI engine's back.
    void writeSettings(const QString& relative, const QByteArray& text) {
        writeFile(relative, text);
        ini::ClearCache();
    }

    // The start-up load of a fresh window, as a new run of the program does.
    FrmSetup& load() {
        DetruireOptionsWindow();
        DetruireMainWindow();
        OptionsChargees = false;
        ini::ClearCache();
        FrmSetup& f = OptionsWindow();
        f.Form_Load();
        return f;
    }

    static bool anyFlag() {
        return ModifOptionsGeneral || ModifOptionsUDP || ModifOptionsEffets || ModifOptionsFTP;
    }
    static void markAll() {
        ModifOptionsGeneral = ModifOptionsUDP = ModifOptionsEffets = ModifOptionsFTP = true;
    }

    // Failure reports made under the caller tag ("FrmSetup:InitSettings").
    static int reports(const QString& tag) {
        int n = 0;
        for (const QString& l : LignesRecentes())
            if (l.contains(QStringLiteral("Source:") + tag + QLatin1Char(':'))) ++n;
        return n;
    }

    // Keys of a section of a settings file, joined by ",", in file order or sorted.
    std::string keys(const QString& relative, const QString& section, bool sorted = false) {
        ini::ClearCache();
        QStringList out;
        for (const ini::Entry& e : ini::ReadSection(path(relative), section)) out << e.key;
        if (sorted) out.sort();
        return out.join(QLatin1Char(',')).toStdString();
    }
    QString value(const QString& relative, const QString& section, const QString& key) {
        ini::ClearCache();
        return ini::GetString(path(relative), section, key, QStringLiteral("<missing>"));
    }
};

}  // namespace dz::test
