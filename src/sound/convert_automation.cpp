/*
 * Drives the older converter through the ConvertisseurAutomation interface, one small step at a
 * time. Convertir works out the output folder and name, creates the folder if needed, sets the
 * options, starts the conversion and asks for its errors. Its steps run through a local wrapper
 * that turns exceptions into reports and decides whether the rest may go on. The caller learns the
 * outcome from the Sortie argument alone: it changes when the converter reported no error and
 * otherwise keeps the target's path.
 */
#include <QWidget>

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/msgbox.h"
#include "platform/winapi/registry.h"
#include "platform/winapi/systray.h"
#include "sound/convert.h"
#include "system/folders.h"
#include "system/ini.h"

namespace dz {

namespace {

// Holds the maker of backends. While it is empty no object can be created, and the steps that need
// one fail with error 429.
std::function<std::unique_ptr<ConvertisseurAutomation>()>& Fabrique() {
    static std::function<std::unique_ptr<ConvertisseurAutomation>()> f;
    return f;
}

// How many error texts a converter may give before the rest is left out: a
// backend that never gives a blank one must not hold the program.
constexpr qint16 kErreursMax = 100;

// The errors the automation objects raise with numbers of their own.
constexpr qint32 kErrDeconnecte = qint32(0x80010108u);
constexpr qint32 kErrModuleAbsent = qint32(0x8007007Eu);

// With the tray icon active the message goes to the log, since a message box would hold the
// program until someone answered it.
void Avertir(const QString& message) {
    if (TrayActif)
        TraceLogEncadre(-1, -1, -1, QStringLiteral("Err: ") + message, QStringLiteral("="), true);
    else
        MsgBox(message, vbOKOnly + vbCritical, CaptionPrincipale);
}

// Brings the main window forward if it is there, visible and not maximised; otherwise it does
// nothing.
void DonnerFocus() {
    QWidget* f = FenetrePrincipale();
    if (f && f->isVisible() && !f->isMaximized()) f->activateWindow();
}

// sortie comes in as the target path, whose folder is used, and goes out as the file written. The
// early returns leave it untouched, which the caller takes as no file to fetch.
void Convertir(bool mp3, qint32 frequence, qint16 bitRate, const QString& source, QString& sortie) {
    const QString tag =
        QStringLiteral("Lib_Convert:") + (mp3 ? QStringLiteral("ConvertSonV09MP3") : QStringLiteral("ConvertSonV09"));
    if (ModeDebug) TraceLogDebug(tag);
    std::unique_ptr<ConvertisseurAutomation> conv;
    QString base, dossier;
    bool fin = false;
    // A step that fails: the two automation faults end the call with a
    // message, a path fault ends it with a report, any other is reported and
    // the call goes on.
    auto etape = [&](qint32 ligne, const std::function<void()>& pas) {
        // This is how the straight run of steps below is stopped: once fin is set, later steps are
        // skipped without a word.
        if (fin) return;
        try {
            pas();
        } catch (...) {
            // Must come first in the handler: it sets ErrNumero from the exception in flight, and
            // the tests below read it.
            FillErrorSlotsFromCurrentException(ligne);
            if (ErrNumero == kErrDeconnecte) {
                Avertir(QStringLiteral("Impossible de répérer la piste sur ce poste"));
                fin = true;
            } else if (ErrNumero == kErrModuleAbsent) {
                Avertir(QStringLiteral("Erreur Automation: veuillez-(ré)installer Music Converter"));
                fin = true;
            } else {
                GestionDesErreurs(tag);
                if (ErrNumero == ErrPathAccess) fin = true;
            }
        }
    };
    // Checks the object at each use, because a failed creation does not set fin: the steps after
    // it still run and must fail with a reported error instead of using a null pointer.
    auto objet = [&]() -> ConvertisseurAutomation& {
        if (!conv) Fail(429, QStringLiteral("ActiveX component can't create object"));
        return *conv;
    };
    etape(2, [&] {
        EclateRepFicExt(source);
        // Copied at once, because the second split overwrites the shared CheminEclate.
        const QString nom = CheminEclate.Fic;
        EclateRepFicExt(sortie);
        dossier = CheminEclate.Rep;
        base = dossier + nom;
    });
    etape(3, [&] {
        // A folder is looked at once, then remembered in the comma-separated list whatever its
        // letter case. It is added after the creation, so a creation that throws is tried again
        // next time.
        if (DossiersConvertisCrees.contains(dossier, Qt::CaseInsensitive)) return;
        if (DossierAbsentWhileTheLoopTurns(dossier)) VerificationEtCreationRepertoireWhileTheLoopTurns(dossier, true);
        DossiersConvertisCrees += dossier + QLatin1Char(',');
    });
    if (!mp3)
        etape(4, [&] {
            // Only an existing key is written: the converter made it.
            const QString cle = QStringLiteral("Software\\Illustrate\\dBpowerAmp");
            if (!reg::KeyExists(reg::HKEY_CURRENT_USER, cle)) return;
            // GoConversion takes nothing but the compression's name, so the MP2 rate and the fixed
            // 256 are left in the registry beforehand. MP3 needs none of this, as Mp3Set passes
            // its values directly.
            Reg_SetValue(reg::HKEY_CURRENT_USER, cle, QStringLiteral("dMCLastCodec"), QStringLiteral("Mp2"), 1);
            Reg_SetValue(reg::HKEY_CURRENT_USER, cle, QStringLiteral("DMCMP2BitRate"), QStringLiteral("256"), 4);
            Reg_SetValue(reg::HKEY_CURRENT_USER, cle, QStringLiteral("DMCMP2Channels"), QStringLiteral("0"), 4);
            Reg_SetValue(reg::HKEY_CURRENT_USER, cle, QStringLiteral("DMCMP2Freq"), QString::number(frequence), 4);
        });
    etape(5, [&] {
        if (Fabrique()) conv = Fabrique()();
        // Called for its check alone: it makes a missing backend fail here, at the creation step.
        objet();
    });
    if (mp3) etape(5, [&] { objet().Mp3Set(bitRate, frequence); });
    etape(5, [&] { objet().SetVolumeNormalize(false); });
    etape(5, [&] { objet().SetPreserveTags(false); });
    // The source belongs to the caller and must outlive the conversion.
    etape(5, [&] { objet().SetDeleteSourceFiles(false); });
    etape(5, [&] { objet().SetConvertToFolder(true); });
    etape(5, [&] { objet().SetToFolder(CheckRep(dossier)); });
    etape(5, [&] { objet().AddFromFile(source); });
    bool lance = false;
    if (!mp3) {
        etape(5, [&] {
            lance = true;
            objet().GoConversion(QStringLiteral("Mp2"), true, true, true, true);
        });
    } else {
        etape(5, [&] {
            // A blank name ends the converter's list, and the limit ends one that has no blank.
            for (qint16 i = 0; i < kErreursMax; ++i) {
                const QString nom = objet().GetCompressions(i);
                if (nom.trimmed().isEmpty()) break;
                // The name must be contained in "MP3", not the reverse: "mp3" matches, while "Mp2"
                // and "MP3 Lame" do not. The converter's own spelling is what goes to
                // GoConversion.
                if (QStringLiteral("MP3").contains(nom.toUpper())) {
                    objet().GoConversion(nom, true, true, true, true);
                    // Set after the call, so a conversion that throws counts as not started and
                    // ends the function just below.
                    lance = true;
                    break;
                }
            }
        });
        if (!lance) return;
    }
    etape(6, [&] { DonnerFocus(); });
    // Folder of the target plus name of the source: for son.wav and /t/a7.mp3 this gives
    // /t/son.mp3.
    const QString fichier = base + (mp3 ? QStringLiteral(".mp3") : QStringLiteral(".mp2"));
    etape(6, [&] { DonnerFocus(); });
    bool erreur = false;
    etape(7, [&] { erreur = objet().WasConvError(); });
    // Needed because the code from here on is not wholly inside steps; the fault that set fin has
    // already been told.
    if (fin) return;
    // Without an object WasConvError could not answer and erreur is still false, so the missing
    // object is tested as well.
    if (erreur || !conv) {
        const QString tirets = QStringLiteral("--------------------- Err: Convert ---------------------");
        TraceLog(tirets);
        etape(7, [&] {
            for (qint16 i = 0; i < kErreursMax; ++i) {
                const QString t = objet().GetConversionError(i);
                if (t.trimmed().isEmpty()) break;
                TraceLog(-1, -1, -1, QStringLiteral("Err: ") + t, true);
            }
        });
        TraceLog(tirets);
        return;
    }
    // The name is worked out, not looked up on disk; the caller checks that the file is there
    // before using it.
    sortie = fichier;
}

}  // namespace

void SetConvertisseurAutomationForTests(std::function<std::unique_ptr<ConvertisseurAutomation>()> fabrique) {
    Fabrique() = std::move(fabrique);
}

// Attendre is accepted to match the other generation's signature and has no effect here.
void ConvertSonV09(qint32 Frequence, const QString& Source, QString& Sortie, bool Attendre) {
    Q_UNUSED(Attendre);
    Convertir(false, Frequence, 0, Source, Sortie);
}

void ConvertSonV09MP3(qint32 Frequence, qint16 BitRate, const QString& Source, QString& Sortie, bool Attendre) {
    Q_UNUSED(Attendre);
    Convertir(true, Frequence, BitRate, Source, Sortie);
}

}  // namespace dz
