/*
 * Displays the time of day in a small tool window, refreshed by a timer four times a second. The
 * constructor sizes the window, restores its place and draws the first time. Closing runs
 * Form_QueryUnload(), which records whether the next start should show the clock, then
 * Form_Unload(), which saves the place and stops the timer. One guarded pointer, shared by the
 * opening functions and closeEvent(), keeps the window single.
 */
#include "dialogs/frm_chrono.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "core/errors.h"
#include "core/look.h"
#include "core/settings_files.h"
#include "core/state.h"
#include "core/window_helpers.h"
#include "system/clock.h"
#include "system/ini.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("FrmChrono:");

QPointer<FrmChrono>& Fenetre() {
    static QPointer<FrmChrono> f;
    return f;
}

}  // namespace

FrmChrono::FrmChrono(QWidget* Proprietaire) : QWidget(Proprietaire) {
    setObjectName(QStringLiteral("FrmChrono"));
    setWindowTitle(QStringLiteral("Vididav Dozeror"));
    // CustomizeWindowHint switches off the default title-bar set, leaving just the hints listed
    // here.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    LabelHorloge = new QLabel(QStringLiteral("00:00:00"));
    LabelHorloge->setObjectName(QStringLiteral("LabelHorloge"));
    QFont police(QStringLiteral("Arial"));
    police.setPointSize(72);
    LabelHorloge->setFont(police);
    LabelHorloge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* tout = new QVBoxLayout(this);
    tout->addWidget(LabelHorloge);

    TimerChrono.setObjectName(QStringLiteral("TimerChrono"));
    // The display changes once a second, but ticks are not aligned with the clock's seconds: a
    // one-second timer could lag by almost a second or skip one, while 250 ms keeps the lag near a
    // quarter.
    TimerChrono.setInterval(250);
    connect(&TimerChrono, &QTimer::timeout, this, [this] { TimerChrono_Timer(); });
    // Ticks are delivered by the event loop, so none arrives before the constructor has finished.
    TimerChrono.start();

    const QString load = kModule + QStringLiteral("Form_Load");
    Guarded(load, 1, [this] { LookFenetre(this); });
    Guarded(load, 2, [this] {
        // Room for the widest time in the font in use.
        const QSize texte = LabelHorloge->fontMetrics().size(0, QStringLiteral("00:00:00"));
        LabelHorloge->setMinimumSize(texte);
        // The design size of 371 by 107 pixels grows when the label's minimum, set just above,
        // needs more room.
        setFixedSize(QSize(5565 / kTwipsParPixel, 1605 / kTwipsParPixel).expandedTo(sizeHint()));
    });
    // Placed after the size is fixed; Form_Unload() saves the position that this restores.
    Guarded(load, 3, [this] { PositionFeuille(this, QString()); });
    // The time shows before the first tick.
    Guarded(load, 4, [this] { TimerChrono_Timer(); });
}

// Reads the clock afresh at each tick instead of counting, so late or lost ticks add up to no
// error.
void FrmChrono::TimerChrono_Timer() {
    Guarded(kModule + QStringLiteral("TimerChrono_Timer"), 1,
            [this] { LabelHorloge->setText(Maintenant().toString(QStringLiteral("HH:mm:ss"))); });
}

void FrmChrono::closeEvent(QCloseEvent* event) {
    Form_QueryUnload();
    Form_Unload();
    event->accept();
    // Gone once its deletion runs: a later opening makes a new one.
    if (Fenetre() == this) Fenetre() = nullptr;
}

void FrmChrono::Form_QueryUnload() {
    // Only the program's end brings the clock back at the next start; a
    // person closing it means it to stay closed.
    Guarded(kModule + QStringLiteral("Form_QueryUnload"), 1, [] {
        // FermetureEnCours has to be set before the windows are closed at the program's end,
        // otherwise "0" is written and the clock stays away.
        EcritureIni(NomFichierSettings(QString(), QStringLiteral(".Ini")), QStringLiteral("Timing"),
                    QStringLiteral("Affiche"),
                    FermetureEnCours ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

void FrmChrono::Form_Unload() {
    const QString tag = kModule + QStringLiteral("Form_Unload");
    Guarded(tag, 1, [this] { PositionFeuilleSauvegarde(this, QString()); });
    // Deletion comes later than the close, so without this the timer could still tick in between.
    Guarded(tag, 2, [this] { TimerChrono.stop(); });
}

void AfficherFrmChrono() {
    FrmChrono* f = Fenetre();
    if (!f) {
        f = new FrmChrono(FenetrePrincipale());
        Fenetre() = f;
    }
    f->show();
    f->raise();
}

FrmChrono* FrmChronoOuverte() {
    return Fenetre().data();
}

}  // namespace dz
