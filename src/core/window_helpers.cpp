/*
 * Makes windows top-most or ordinary, sets their borders, stores and restores their places, and
 * turns their pointer busy. The main window is reached through a registered hook, and setting or
 * clearing that hook also starts or stops the window guard. A window's Tag property carries the
 * top-most state between calls, so the call made before a modal dialog must precede the one made
 * after it. Places go through the positions file in twips, under keys built from the window's name
 * and a suffix.
 */
#include "core/window_helpers.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "core/errors.h"
#include "core/settings_files.h"
#include "core/window_guard.h"
#include "system/ini.h"

namespace dz {

namespace {
std::function<QWidget*()>& HookFenetrePrincipale() {
    static std::function<QWidget*()> hook;
    return hook;
}

}  // namespace

void SetFenetrePrincipaleHook(std::function<QWidget*()> hook) {
    // The stored hook is tested below, not the parameter, which has been moved from by then.
    HookFenetrePrincipale() = std::move(hook);
    GarderFenetres(bool(HookFenetrePrincipale()));
}

QWidget* FenetrePrincipale() {
    return HookFenetrePrincipale() ? HookFenetrePrincipale()() : nullptr;
}

namespace {

constexpr qint32 kErrObjetAbsent = 91;
const QString kSectionPositions = QStringLiteral("FrmPos");

void Exiger(const QWidget* fenetre) {
    if (!fenetre)
        Fail(kErrObjetAbsent, QStringLiteral("Object variable or With block variable not set"));
}

QString SuffixeCle(const QString& suffixe) {
    // Only a wholly blank suffix is dropped. For a window named FrmA, suffix "2" gives the key
    // FrmA_Left_2, a blank one FrmA_Left.
    return suffixe.trimmed().isEmpty() ? QString() : QLatin1Char('_') + suffixe;
}

qint32 EnPixels(qint32 twips) {
    // Rounds to the nearest pixel: 100 twips give 7, -100 give -7.
    return qint32(std::lround(double(twips) / kTwipsParPixel));
}

QString FichierPositions() {
    return NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini"));
}

}  // namespace

QString TagFenetre(const QWidget* Fenetre) {
    return Fenetre ? Fenetre->property(kProprieteTag).toString() : QString();
}

void SetTagFenetre(QWidget* Fenetre, const QString& Tag) {
    if (Fenetre) Fenetre->setProperty(kProprieteTag, Tag);
}

QString NomFenetre(const QWidget* Fenetre) {
    if (!Fenetre) return QString();
    if (!Fenetre->objectName().isEmpty()) return Fenetre->objectName();
    // The class name is cut after its last "::", so dz::FrmMsg gives FrmMsg. Stored keys depend on
    // this result: renaming the object or the class loses the saved place.
    QString classe = QString::fromLatin1(Fenetre->metaObject()->className());
    const qsizetype fin = classe.lastIndexOf(QStringLiteral("::"));
    return fin >= 0 ? classe.mid(fin + 2) : classe;
}

// The flags are replaced as a whole, so an earlier stay-on-top flag is lost, and Qt hides a shown
// window when they change: call this before showing it.
void BordureDialogue(QWidget* Fenetre) {
    if (!Fenetre) return;
    // Without CustomizeWindowHint a parentless dialog gets every button.
    Fenetre->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void BordureFixe(QWidget* Fenetre) {
    if (!Fenetre) return;
    // Polishing comes first because the size hint depends on style and fonts. The larger of each
    // dimension wins: 300x100 with a hint of 280x140 is fixed at 300x140.
    Fenetre->ensurePolished();
    const QSize taille = Fenetre->size().expandedTo(Fenetre->minimumSizeHint());
    Fenetre->setFixedSize(taille);
}

void AfficherAuDessus(QWidget* Fenetre, bool AuDessus) {
    const QString tag = QStringLiteral("Lib_Public:AfficherAuDessus");
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        if (bool(Fenetre->windowFlags() & Qt::WindowStaysOnTopHint) == AuDessus) return;
        // Changing a window's flags may hide it: a shown window stays shown.
        const bool visible = Fenetre->isVisible();
        Fenetre->setWindowFlag(Qt::WindowStaysOnTopHint, AuDessus);
        if (visible && !Fenetre->isVisible()) Fenetre->show();
    });
    // Runs even when the flag already matched, since the return above leaves only the first step.
    Guarded(tag, 2, [&] {
        Exiger(Fenetre);
        SetTagFenetre(Fenetre, AuDessus ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

void AfficherMessageBoxOuInputBox(bool Avant) {
    const QString tag = QStringLiteral("Lib_Public:AfficherMessageBoxOuInputBox");
    QWidgetList fenetres;
    Guarded(tag, 1, [&] { fenetres = QApplication::topLevelWidgets(); });
    for (auto it = fenetres.crbegin(); it != fenetres.crend(); ++it) {
        QWidget* fenetre = *it;
        Guarded(tag, 2, [&] {
            if (Avant) {
                if (TagFenetre(fenetre) != QStringLiteral("1") || !fenetre->isVisible()) return;
                AfficherAuDessus(fenetre, false);
                // Must follow AfficherAuDessus, which has just written "0": without "-1" the call
                // after the dialog would not find this window to raise again.
                SetTagFenetre(fenetre, QStringLiteral("-1"));
            } else if (TagFenetre(fenetre) == QStringLiteral("-1")) {
                AfficherAuDessus(fenetre, true);
            }
        });
    }
}

void PositionFeuille(QWidget* Fenetre, const QString& Suffixe) {
    const QString tag = QStringLiteral("Lib_Public:PositionFeuille");
    const QString suffixe = SuffixeCle(Suffixe);
    QString fichier;
    QString nom;
    qint32 gauche = 0;
    qint32 haut = 0;
    qint32 hauteurEcran = 0;
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        fichier = FichierPositions();
        nom = NomFenetre(Fenetre);
    });
    // Nothing stored: the window still goes to the corner, and opens over
    // the window it belongs to once shown on a desktop.
    bool stockee = false;
    Guarded(tag, 2, [&] {
        const QString texte =
            LectureIni(fichier, kSectionPositions, nom + QStringLiteral("_Left") + suffixe, QString());
        stockee = stockee || !texte.isEmpty();
        gauche = ValeurOption(texte.isEmpty() ? QStringLiteral("0") : texte);
    });
    Guarded(tag, 3, [&] {
        const QString texte =
            LectureIni(fichier, kSectionPositions, nom + QStringLiteral("_Top") + suffixe, QString());
        stockee = stockee || !texte.isEmpty();
        haut = ValeurOption(texte.isEmpty() ? QStringLiteral("0") : texte);
    });
    Guarded(tag, 4, [&] {
        const QScreen* ecran = QGuiApplication::primaryScreen();
        if (!ecran) Fail(kErrObjetAbsent, QStringLiteral("No screen"));
        hauteurEcran = ecran->geometry().height() * kTwipsParPixel;
    });
    // Compared in twips. On a screen 1080 pixels high (16200 twips) a stored top of 30000 becomes
    // 8100, pixel 540. A window 200 pixels high (3000 twips) stored at -2950 would show only 50
    // twips, under the 100 required, and goes to 0.
    const bool teste = Guarded(tag, 5, [&] {
        Exiger(Fenetre);
        if (haut > hauteurEcran)
            haut = hauteurEcran / 2;
        else if (haut + Fenetre->frameGeometry().height() * kTwipsParPixel < 100)
            haut = 0;
    });
    if (!teste) haut = hauteurEcran / 2;
    if (gauche < -20000) gauche = 0;
    Guarded(tag, 6, [&] {
        Exiger(Fenetre);
        Fenetre->move(EnPixels(gauche), EnPixels(haut));
        // One stored coordinate is enough to count as a place. An invalid QVariant removes the
        // property, so a mark left by an earlier call goes.
        Fenetre->setProperty(kProprieteSansPlace, stockee ? QVariant() : QVariant(true));
    });
}

void PositionFeuilleSauvegarde(QWidget* Fenetre, const QString& Suffixe) {
    const QString tag = QStringLiteral("Lib_Public:PositionFeuilleSauvegarde");
    bool agrandieOuReduite = false;
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        agrandieOuReduite = Fenetre->isMinimized() || Fenetre->isMaximized();
    });
    // The place of a minimised or maximised window would overwrite its ordinary one. A null window
    // gets past this test, but both steps below refuse it before writing.
    if (agrandieOuReduite) return;
    const QString suffixe = SuffixeCle(Suffixe);
    const QString fichier = FichierPositions();
    const QString nom = NomFenetre(Fenetre);
    Guarded(tag, 3, [&] {
        Exiger(Fenetre);
        EcritureIni(fichier, kSectionPositions, nom + QStringLiteral("_Left") + suffixe,
                    QString::number(Fenetre->x() * kTwipsParPixel));
    });
    Guarded(tag, 4, [&] {
        Exiger(Fenetre);
        EcritureIni(fichier, kSectionPositions, nom + QStringLiteral("_Top") + suffixe,
                    QString::number(Fenetre->y() * kTwipsParPixel));
    });
}

void SablierOn(QWidget* Fenetre) {
    const QString tag = QStringLiteral("Lib_Public:SablierOn");
    Guarded(tag, 1, [&] {
        Exiger(Fenetre);
        Fenetre->setCursor(Qt::WaitCursor);
    });
    // Pending events run here, so other handlers may be called before this returns.
    Guarded(tag, 2, [&] { QCoreApplication::processEvents(); });
}

void SablierOff(QWidget* Fenetre) {
    Guarded(QStringLiteral("Lib_Public:SablierOff"), 1, [&] {
        Exiger(Fenetre);
        Fenetre->unsetCursor();
    });
}

void AfficherBarreDeTache(bool) {}

void AfficherBureau(bool) {}

void SablierPrincipal(bool On) {
    if (QWidget* f = FenetrePrincipale()) On ? SablierOn(f) : SablierOff(f);
}

}  // namespace dz
