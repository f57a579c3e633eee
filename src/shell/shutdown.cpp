// Every way out of the program: the close request, the quit decision and the
// unload of the main window.
#include "shell/shutdown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/cut_runs.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/previous_instance.h"
#include "core/settings_files.h"
#include "core/site.h"
#include "core/system_stop.h"
#include "core/window_helpers.h"
#include "database/base_open.h"
#include "dialogs/frm_chrono.h"
#include "dialogs/frm_msg.h"
#include "dialogs/frm_select_data.h"
#include "dialogs/msgbox.h"
#include "messaging/frm_mainbis.h"
#include "messaging/udp_dispatch.h"
#include "options/frm_setup.h"
#include "platform/power/power.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_panels.h"
#include "shell/frm_main.h"
#include "shell/pending.h"
#include "shell/state.h"
#include "shell/stop_guard.h"
#include "sound/audio_pipe.h"
#include "system/clock.h"
#include "system/ini.h"

namespace dz {

namespace {

const QString kSectionPositions = QStringLiteral("FrmPos");

// The system stop has waited for the runs its whole time already.
bool g_transfertsAttendus = false;

// Ticks while a system stop waits for the runs to unwind. Not a child of
// the window, whose timers the unload stops, and never destroyed: the
// process ends under it.
QTimer& AttenteFinDesRuns() {
    static QTimer* t = [] {
        auto* minuterie = new QTimer;
        minuterie->setTimerType(Qt::PreciseTimer);
        return minuterie;
    }();
    return *t;
}

// The stop's guard carries the end (this thread was held past the stop's
// time): nothing more is done here, the guard ends the process.
[[noreturn]] void LaisserLaFinALaGarde() {
    for (;;) ::pause();
}

// Lets events run for about the duration, without spinning.
void Pomper(qint32 ms) {
    QEventLoop boucle;
    QTimer::singleShot(ms, &boucle, &QEventLoop::quit);
    boucle.exec();
}

// The unload skips a failing step without a word.
template <class Etape>
void Silencieux(Etape&& etape) noexcept {
    try {
        std::forward<Etape>(etape)();
    } catch (...) {
    }
}

}  // namespace

qint32 MsgBoxArret(const QString& Prompt, qint32 Buttons, const QString& Title) {
    QTimer minuterie;
    if (QuitSansQuestion) {
        minuterie.setSingleShot(true);
        QObject::connect(&minuterie, &QTimer::timeout, [] {
            auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!boite) return;
            if (QAbstractButton* b = DefaultButtonOf(boite)) b->click();
        });
        minuterie.start(kDelaiBoiteSansQuestionMs);
    }
    return MsgBox(Prompt, Buttons, Title);
}

void FinAffichagePerdu() {
    // Called again from the process's exit when a step turned the loop and
    // Qt ended the process there: the steps begun are not begun again.
    static int commencees = 0;
    const auto etape = [](int n, const auto& faire) {
        if (commencees >= n) return;
        commencees = n;
        Silencieux(faire);
    };
    if (!FinPriseParLaBoucle()) LaisserLaFinALaGarde();
    etape(1, [] {
        if (RaisonArret.isEmpty()) RaisonArret = QStringLiteral("the display was lost (its X server is gone)");
        CodeSortie = kCodeAffichagePerdu;
    });
    etape(2, [] {
        TraceLogEncadre(-1, -1, -1,
                        QStringLiteral("Err: The display was lost (its X server is gone): the program ends"),
                        QStringLiteral("*"), false);
    });
    // The runs under way cannot unwind (the process ends under them): each
    // records its cut here, as a stop would have let it.
    etape(3, [] { EnregistrerRunsCoupes(QStringLiteral("stopped: the display was lost (its X server is gone)")); });
    etape(4, [] { EcrireTamponsLog(true); });
    etape(5, [] { RelacherVerrouApplication(); });
    etape(6, [] { AnnoncerArret(kCodeAffichagePerdu); });
    power::EndOwnProcess(kCodeAffichagePerdu);
}

void Frm_Main::Form_QueryUnload(int UnloadMode, int& Cancel) {
    const QString tag = QStringLiteral("Frm_Main:Form_QueryUnload");
    if (FermetureEnCours) return;
    if (UnloadMode == vbFormControlMenu) {
        Guarded(tag, 2, [&] { Quitter(false); });
        if (!QuitterConfirme) Cancel = 1;
        return;
    }
    QString texte;
    switch (UnloadMode) {
        case vbFormCode:
            texte = QStringLiteral("Form closed by code action");
            break;
        case vbAppWindows:
            texte = QStringLiteral("Form closed because Windows is shutting down");
            break;
        case vbAppTaskManager:
            texte = QStringLiteral("Form closed by the Taskmanager");
            break;
        case vbFormMDIForm:
            texte = QStringLiteral("Form closed because MDI Form closed");
            break;
        case vbFormOwner:
            texte = QStringLiteral("Form closed by the owner");
            break;
        default:
            texte = QStringLiteral("Form closed: Unknow mode: ") + QString::number(UnloadMode);
    }
    if (RaisonArret.isEmpty()) RaisonArret = texte;
    // What the minute lines have counted so far is said before the program goes.
    Guarded(tag, 3, [] { DireComptesUDP(); });
    Guarded(tag, 3, [&] { TraceLogEncadre(-1, -1, -1, texte, QStringLiteral("="), false); });
    Guarded(tag, 3, [] { EcrireTamponsLog(); });
}

void Frm_Main::Quitter(bool Forcer) {
    const QString tag = QStringLiteral("Frm_Main:Quitter");
    Guarded(tag, 1, [] { QuitterConfirme = false; });
    if (Forcer) {
        Guarded(tag, 2, [] {
            const QString texte = QStringLiteral("Application closed by application (Forced=True)");
            if (RaisonArret.isEmpty()) RaisonArret = texte;
            TraceLogEncadre(-1, -1, -1, texte, QStringLiteral("*"), false);
        });
        Guarded(tag, 2, [] {
            QuitSansQuestion = true;
            QuitterConfirme = true;
        });
        Guarded(tag, 2, [&] { Decharger(); });
        return;
    }
    if (TrayActif) return;
    qint32 reponse = vbNo;
    Guarded(tag, 3, [&] {
        reponse = MsgBox(QStringLiteral("Voulez-vous quitter le programme ?"), vbYesNo | vbQuestion | vbDefaultButton2,
                         windowTitle());
    });
    if (reponse != vbYes) return;
    Guarded(tag, 3, [] {
        RaisonArret = QStringLiteral("Application closed by human action (Menu action)");
        TraceLogEncadre(-1, -1, -1, RaisonArret, QStringLiteral("*"), false);
    });
    Guarded(tag, 3, [] { QuitterConfirme = true; });
    Guarded(tag, 3, [&] { Decharger(); });
}

void Frm_Main::Decharger() {
    FermerAvecRaison(vbFormCode);
}

void Frm_Main::FermetureSysteme() {
    // The system wants the program gone: nobody is there to answer a box,
    // and every wait ends on it.
    QuitSansQuestion = true;
    ArretSystemeRecu = true;
    if (decharge_ || dechargementEnCours_) return;
    if (!DownloadEnCours && !UploadEnCours) {
        FermerAvecRaison(vbAppWindows);
        return;
    }
    // Asked from inside a run's wait: the runs stop their transfers and
    // unwind, each recording what it did, and the unload runs once the last
    // one has returned, from the loop that started them, never nested in a
    // run that cannot return before it does.
    QTimer& attente = AttenteFinDesRuns();
    static QPointer<Frm_Main> attentePour;
    if (attente.isActive() && attentePour == this) return;
    attentePour = this;
    Silencieux([] {
        TraceLog(QStringLiteral("Stop asked by the system: the runs under way stop, record what they did, "
                                "then the program closes"));
    });
    QObject::disconnect(&attente, nullptr, nullptr, nullptr);
    g_transfertsAttendus = false;
    auto depuis = std::make_shared<QElapsedTimer>();
    depuis->start();
    QObject::connect(&attente, &QTimer::timeout, this, [this, depuis] {
        if (DownloadEnCours || UploadEnCours) {
            if (depuis->elapsed() < kAttenteTransfertsMs) return;
            if (!FinPriseParLaBoucle()) LaisserLaFinALaGarde();
            // A run that does not hear the stop holds the program no longer.
            Silencieux([] {
                TraceLog(QStringLiteral("Warning: Transfer still running %1 ms after the system asked the program "
                                        "to end: closing anyway")
                             .arg(kAttenteTransfertsMs));
            });
            // Those runs never get back to record themselves: the process
            // ends under them.
            Silencieux([] { EnregistrerRunsCoupes(QString::fromLatin1(kTexteArretSysteme)); });
            g_transfertsAttendus = true;
        }
        AttenteFinDesRuns().stop();
        FermerAvecRaison(vbAppWindows);
    });
    attente.start(20);
}

void Frm_Main::FermerAvecRaison(int raison) {
    if (decharge_ || dechargementEnCours_) return;
    int cancel = 0;
    Form_QueryUnload(raison, cancel);
    if (cancel != 0 || decharge_ || dechargementEnCours_) return;
    Form_Unload();
}

void Frm_Main::Form_Unload() {
    // From here this thread carries the end; a stop's guard that already
    // took it (this thread was held too long) ends the process itself.
    if (!FinPriseParLaBoucle()) LaisserLaFinALaGarde();
    dechargementEnCours_ = true;

    // Running transfers are asked to give up and given a bounded time: the
    // unload may run nested inside the very run it waits for.
    Silencieux([&] {
        const bool attendus = std::exchange(g_transfertsAttendus, false);
        if ((!DownloadEnCours && !UploadEnCours) || attendus) return;
        NoterAppel(QStringLiteral("AttenteTransferts"));
        ArretTransfertsDemande = true;
        WaitWindow().show();
        QCoreApplication::processEvents();
        const qint64 debut = TickCountMs();
        while (DownloadEnCours || UploadEnCours) {
            if (std::llabs(TickCountMs() - debut) >= kAttenteTransfertsMs) {
                TraceLog(QStringLiteral("Warning: Transfer still running after ") +
                         QString::number(kAttenteTransfertsMs) +
                         QStringLiteral(" ms: closing anyway"));
                EnregistrerRunsCoupes(ArretSystemeRecu.load() ? QString::fromLatin1(kTexteArretSysteme)
                                                              : QStringLiteral("stopped: ") + RaisonArret);
                break;
            }
            WaitWindow().SetStatus(DownloadEnCours ? QStringLiteral("Dozeror Download en cours...")
                                                   : QStringLiteral("Dozeror Upload en cours..."));
            Pomper(100);
        }
        FermerWaitWindow();
        SplashActif = false;
    });

    FermetureEnCours = true;

    Silencieux([&] {
        NoterAppel(QStringLiteral("Timers"));
        TimerFlash.stop();
        TimerVeille.stop();
        for (QTimer* t : {&TimerTimingDL, &TimerTimingUL, &TimerLaunchDL, &TimerLaunchUL})
            t->stop();
        for (QTimer* t : findChildren<QTimer*>()) t->stop();
    });

    for (int i = 0; i < 5; ++i)
        Silencieux([&] {
            if (PanneauDL[size_t(i)].CaptionConnect.compare(QStringLiteral("Déconnecter"),
                                                            Qt::CaseInsensitive) == 0) {
                NoterAppel(QStringLiteral("ConnexionDL(%1)").arg(i));
                ConnexionDL(qint16(i), false, QString());
            }
        });
    for (int i = 0; i < 5; ++i)
        Silencieux([&] {
            if (PanneauUL[size_t(i)].CaptionConnect == QStringLiteral("Déconnecter")) {
                NoterAppel(QStringLiteral("ConnexionUL(%1)").arg(i));
                ConnexionUL(qint16(i), false, QString());
            }
        });

    Silencieux([] { Pomper(500); });

    Silencieux([&] {
        NoterAppel(QStringLiteral("Positions"));
        const QString fichier =
            NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini"));
        const int etat = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
        if (etat == 0) {
            PositionFeuilleSauvegarde(this, QString());
            EcritureIni(fichier, kSectionPositions, QStringLiteral("Frm_Main_Width"),
                        QString::number(width() * kTwipsParPixel));
            EcritureIni(fichier, kSectionPositions, QStringLiteral("Frm_Main_Height"),
                        QString::number(height() * kTwipsParPixel));
        }
        EcritureIni(fichier, kSectionPositions, QStringLiteral("Frm_Main_WindowState"),
                    QString::number(etat));
    });

    Silencieux([] {
        NoterAppel(QStringLiteral("CloseSoundRessource"));
        CloseSoundRessource();
    });

    Silencieux([] {
        NoterAppel(QStringLiteral("FrmSetup:Form_Unload"));
        // The options window's own unload asks, the question answering
        // itself when the program ends without questions.
        if (OptionsWindowExiste()) {
            Silencieux([] { OptionsWindow().Form_Unload(MsgBoxArret); });
            Silencieux([] { DetruireOptionsWindow(); });
        }
    });
    // The chooser, hidden between uses, keeps its place for the next start.
    Silencieux([] { DetruireSelectDataWindow(); });

    Silencieux([] {
        NoterAppel(QStringLiteral("PervasiveFermetureFichiers"));
        qint16 fichier = -1;
        PervasiveFermetureFichiers(NoBaseCourante, 1,
                                   BaseRecord.at(size_t(NoBaseCourante)).NbStation, fichier);
    });

    Silencieux([&] {
        NoterAppel(QStringLiteral("Frm_MainBis:Unload"));
        Timer30s.stop();
        DetruireMainBis();
    });

    Silencieux([&] {
        FermerWaitWindow();
        SplashActif = false;
        // The clock hidden by the sleep mode is closed too: its close is what
        // brings it back at the next start.
        if (FrmChrono* horloge = FrmChronoOuverte()) horloge->close();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == this || !w->isVisible()) continue;
            w->close();
            QCoreApplication::processEvents();
        }
        hide();
        QCoreApplication::processEvents();
    });

    Silencieux([] { RelacherVerrouApplication(); });
    FrmMainChargee = false;
    decharge_ = true;
    dechargementEnCours_ = false;

    // Only this process ends: never another copy, never the new copy of a
    // restart. A start refused because another copy runs stops before the
    // event loop runs; main() then simply returns.
    Silencieux([] {
        if (AutreInstance) return;
        NoterAppel(QStringLiteral("EndOwnProcess"));
        AnnoncerArret(CodeSortie);
        power::EndOwnProcess(CodeSortie);
    });
}

}  // namespace dz
