// The "?" menu: the revision history, the latest-version check and the
// installed component packs with their setup programs.
#include <QApplication>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "dialogs/dialog_msg.h"
#include "dialogs/task_dialog.h"
#include "messaging/frm_mainbis.h"
#include "platform/winapi/registry.h"
#include "shell/frm_main.h"
#include "shell/release_server.h"
#include "system/clock.h"
#include "system/ini.h"
#include "system/processes.h"

namespace dz {

namespace {

constexpr qint32 kSW_SHOWNORMAL = 1;
// The year scan, the download buttons and the lowest accepted answer all start from this value, so
// they move together when it changes.
constexpr int kPremiereAnnee = 2020;

// Builds the full address from the relative path and hands it to the system with the "Open" verb.
// An empty address ends the call without a message.
void Ouvrir(const QString& relatif) {
    const QString adresse = AdresseWebRelease(relatif);
    if (adresse.isEmpty()) return;
    ExecuterProgrammeExterne(QApplication::activeWindow(), QStringLiteral("Open"), adresse, QString(), QString(),
                             kSW_SHOWNORMAL);
}

void Pack(const QString& cle, QString& date, QString& version) {
    Reg_GetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("InstallDate"), date);
    Reg_GetValue(reg::HKEY_LOCAL_MACHINE, cle, QStringLiteral("InstallVersion"), version);
}

}  // namespace

// Indexes 0 and 1 act at once and return, and an index outside 0 to 2 does nothing. Index 2 reads
// the installed packs, lists them in the shared task dialog, then opens the setup program of the
// year whose button was clicked.
void Frm_Main::MnuWhatNews_Click(qint16 Index) {
    const QString tag = QStringLiteral("Frm_Main:MnuWhatNews_Click");
    if (Index == 0) {
        Guarded(tag, 1, [] { Ouvrir(QStringLiteral("Histo_Revisions/SX3_Dozeror_Revisions.htm")); });
        return;
    }
    if (Index == 1) {
        Guarded(tag, 2, [] { MainBis().Web_VerificationDerniereVersion(); });
        return;
    }
    if (Index != 2) return;

    const QString racine = QStringLiteral("Software\\Veltrane\\Vididav\\Composants_");
    // Starts at the first year, so the loops below still cover that year if the clock step does
    // not finish.
    int annee = kPremiereAnnee;
    Guarded(tag, 3, [&] { annee = Maintenant().date().year(); });
    QString texte;
    Guarded(tag, 4, [&] {
        QString date, version;
        Pack(racine + QStringLiteral("Full"), date, version);
        // A blank install date counts as not installed; a version without a date adds no line.
        if (!date.trimmed().isEmpty())
            texte = QStringLiteral("Full: Version: ") + version + QStringLiteral(" installée le ") + date +
                    QStringLiteral("\r\n\r\n");
    });
    for (int y = kPremiereAnnee; y <= annee; ++y)
        Guarded(tag, 5, [&] {
            const QString a = N2S(y, 4, QStringLiteral("0"));
            // Declared inside the loop so that one year's date cannot show up under the next.
            QString date, version;
            Pack(racine + a, date, version);
            if (!date.trimmed().isEmpty())
                texte += a + QStringLiteral(": Version: ") + version + QStringLiteral(" installée le ") + date +
                         QStringLiteral("\r\n");
        });
    if (texte.trimmed().isEmpty()) texte = QStringLiteral("Aucune installation trouvée.");

    TaskDialog* d = nullptr;
    Guarded(tag, 6, [&] {
        d = &TaskDialogPartage();
        d->Reset();
        d->SetWindowTitle(CaptionPrincipale);
        d->SetMainInstructionText(QStringLiteral("Liste des composants installés"));
        d->SetContentText(texte);
        d->SetCommonButtons(1);
        d->SetDefaultButton(TaskDialog::kBoutonOK);
        // The button's number is the year itself, which lets the answer become a file name without
        // a lookup table.
        for (int y = kPremiereAnnee; y <= annee; ++y) d->AddButton(y, N2S(y, 4, QStringLiteral("0")));
        d->EnableTimer(true);
        d->SetFooterText(QStringLiteral("Vous pouvez télécharger ci-dessus les composants de chaque année pour les installer."));
        d->SetWidth(400);
        d->SetMainIcon(TaskDialog::IconeInformation);
        d->SetOwner(this);
    });
    // Still null when step 6 ended before it got the shared dialog; there is then nothing to show.
    if (!d) return;
    TraceLog(QStringLiteral("TaskDialog: Liste des composants installés ContentText: ") + SurUneLigne(texte));
    // A dialog closed without any click opens nothing.
    ReponseTaskDialog = 0;
    Guarded(tag, 7, [&] { d->ShowDialog(); });
    const qint32 reponse = ReponseTaskDialog;
    // The 0 set before the dialog falls below this range and opens nothing, while 2022 opens
    // Setup_SX3_Composants_2022.exe.
    if (reponse >= kPremiereAnnee && reponse <= 2100)
        Guarded(tag, 8, [&] {
            Ouvrir(QStringLiteral("Setup_SX3_Composants_") + N2S(reponse, 4, QStringLiteral("0")) +
                   QStringLiteral(".exe"));
        });
}

}  // namespace dz
