// The suite-modules tab: the release server's packages fetched into the
// download folder, the web folder and the download folder opened, the
// installed programs of the ticked modules archived.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <optional>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "core/window_helpers.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "platform/ftp/ftp_client.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "shell/frm_main.h"
#include "shell/module_catalogue.h"
#include "shell/release_server.h"
#include "system/clock.h"
#include "core/dates.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/processes.h"
#include "views/frm_menu.h"

namespace dz {

namespace {

constexpr qint32 kSW_SHOWNORMAL = 1;

QString Release(const char* cle) {
    return platform::InstallationValueIn(QStringLiteral("Release"), QString::fromLatin1(cle));
}

// QUrl lower-cases the scheme, so an address typed in capitals passes too. An empty text, another
// scheme or an address without a host gives false, and AdresseWebRelease then opens nothing.
bool AdresseWeb(const QString& a) {
    const QUrl url(a);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Keeps the tab's buttons greyed while a download run lasts.
class BoutonsGeles {
  public:
    // Greys the buttons for the object's lifetime; the destructor enables them again on every way
    // out of the download, the early return after a failed connection included. The form must
    // outlive this object, which holds only a reference.
    explicit BoutonsGeles(Frm_Main& f) : f_(f) { Geler(false); }
    ~BoutonsGeles() { Geler(true); }
    // A copy would enable the buttons at its own end, while the run still goes on.
    BoutonsGeles(const BoutonsGeles&) = delete;
    BoutonsGeles& operator=(const BoutonsGeles&) = delete;

  private:
    void Geler(bool actif) {
        f_.CommandDLSXArchiver->setEnabled(actif);
        for (QPushButton* b : f_.CommandDLSX) b->setEnabled(actif);
    }
    Frm_Main& f_;
};

}  // namespace

// Reads the settings afresh at each call, so an edited value counts from the next click on.
ServeurRelease LireServeurRelease() {
    ServeurRelease s;
    s.serveur = Release("Serveur").trimmed();
    bool ok = false;
    const int port = Release("PortFTP").trimmed().toInt(&ok);
    // Text that is no number, 0 or 70000 leaves the default of 21.
    if (ok && port > 0 && port < 65536) s.port = port;
    s.utilisateur = Release("Utilisateur").trimmed();
    // Not trimmed, unlike the other values: a space at either end may belong to the password.
    s.motDePasse = Release("MotDePasse");
    // Only "0" turns TLS off; an empty value or any other text keeps it on.
    s.ftps = Release("FTPS").trimmed() != QLatin1String("0");
    s.dossierWeb = Release("DossierWeb").trimmed();
    return s;
}

// Adds the "/" between folder and Relatif when the setting lacks it. Relatif is appended as it
// stands, and an empty one yields the folder itself.
QString AdresseWebRelease(const QString& Relatif) {
    QString dossier = LireServeurRelease().dossierWeb;
    if (!AdresseWeb(dossier)) {
        TraceLog(QStringLiteral("Warning: SX: No release web folder is configured (an http or https address "
                                "in [Release] DossierWeb of ") +
                 platform::InstallationFilePath() + QStringLiteral("): nothing opened"));
        return QString();
    }
    if (!dossier.endsWith(QLatin1Char('/'))) dossier += QLatin1Char('/');
    return dossier + Relatif;
}

// Indexes 0, 2 and 3 do their work inside the switch and return; index 1 alone leaves it and runs
// the download below. Each step has its own guard and number, and results start at a failure
// value, so a step that breaks off is read as failed by the test after it.
void Frm_Main::CommandDLSX_Click(qint16 Index) {
    const QString tag = QStringLiteral("Frm_Main:CommandDLSX_Click");
    switch (Index) {
        case 0: {
            QString adresse;
            Guarded(tag, 1, [&] { adresse = AdresseWebRelease(QString()); });
            // An empty address has already been logged by AdresseWebRelease.
            if (!adresse.isEmpty())
                Guarded(tag, 2, [&] {
                    ExecuterProgrammeExterne(nullptr, QStringLiteral("Open"), adresse, QString(), QString(),
                                             kSW_SHOWNORMAL);
                });
            return;
        }
        case 1:
            break;
        case 2:
            Guarded(tag, 30, [&] {
                const QString dossier = TexteDossierSX->text().trimmed();
                // Only a folder, and as a folder: never a program to start.
                // Looked at on a worker: it may lie on a share that hangs.
                const std::optional<bool> estDossier =
                    dossier.isEmpty() ? std::optional<bool>(false)
                                      : ValeurRegardProgramme<bool>({dossier}, QString(), [dossier] {
                                            // The folder is captured by value, so the look on the
                                            // worker uses neither the text box nor this call's
                                            // locals.
                                            return QFileInfo(platform::MapPath(dossier)).isDir();
                                        });
                // No value means the look was given up, false means it found no folder. This test
                // must come first, as the next one reads the value.
                if (!estDossier) {
                    TraceLog(QStringLiteral("Warning: SX: ") + TexteRegardAbandonne({dossier}, QString()));
                    return;
                }
                if (!*estDossier) {
                    TraceLog(QStringLiteral("Warning: SX: The download folder is no existing folder: ") + dossier);
                    return;
                }
                ExecuterProgrammeExterne(this, QStringLiteral("Open"), CheckRep(dossier), QString(), dossier,
                                         kSW_SHOWNORMAL);
            });
            return;
        case 3:
            Guarded(tag, 31, [&] {
                const QString choisi = FolderSelect(this, TexteDossierSX->text(), QString());
                // A result of "*" leaves the folder in the box unchanged.
                if (choisi != QLatin1String("*")) TexteDossierSX->setText(choisi);
            });
            return;
        default:
            return;
    }

    // Created after the switch, so only a download greys the buttons. The loop below pumps events,
    // and a second click would otherwise start another run on the same FTP client.
    const BoutonsGeles geles(*this);
    const ServeurRelease s = LireServeurRelease();
    FtpClient& client = *FtpClientSX;
    Guarded(tag, 3, [&] {
        client.ResetSession();
        client.ServerHost = s.serveur;
        client.ServerPort = s.port;
        client.TimeoutSeconds = 30;
        client.LoginUser = s.utilisateur;
        client.LoginPassword = s.motDePasse;
        client.SecureSession = s.ftps;
        client.SecurityFlags = s.ftps ? FtpClient::kSecuriteSsl : 0;
    });
    // Stays -1 when no server is configured or Connect breaks off, so one test covers these cases
    // and a refused connection.
    qint32 resultat = -1;
    QString texteErreur;
    if (s.serveur.isEmpty()) {
        texteErreur = QStringLiteral("no release server is configured ([Release] Serveur of ") +
                      platform::InstallationFilePath() + QLatin1Char(')');
    } else {
        Guarded(tag, 4, [&] {
            resultat = client.Connect();
            texteErreur = client.FtpErrorText;
        });
    }
    // The wait window and the hourglass are not up yet, so leaving here has only the buttons to
    // restore, which geles does.
    if (resultat != 0) {
        Guarded(tag, 5, [&] {
            MsgBox(QStringLiteral("Echec de la connexion. Erreur: \r\n") + texteErreur, vbOKOnly | vbCritical,
                   CaptionPrincipale);
        });
        return;
    }
    Guarded(tag, 6, [&] {
        SablierOn(this);
        WaitWindow().show();
    });

    // Counts every line of every list, separators and unticked lines included, to match the
    // catalogue's rows. It must therefore advance before any continue: with 10 lines in list 0,
    // the third line of list 1 is row 12.
    int rang = -1;
    QString dossierCourant;
    QSet<QString> dossiersRates;
    for (int i = 0; i < int(ListeSX.size()); ++i) {
        QListWidget* liste = ListeSX[size_t(i)];
        for (int j = 0; j < liste->count(); ++j) {
            ++rang;
            EntreeCatalogue e;
            bool coche = false;
            Guarded(tag, 7, [&] {
                // A line beyond the catalogue leaves e empty and coche false, so the test below
                // skips it.
                if (size_t(rang) >= ModuleCatalogue.size())
                    Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
                e = ModuleCatalogue[size_t(rang)];
                coche = liste->item(j)->checkState() == Qt::Checked;
            });
            if (e.Fichier.isEmpty() || !coche) continue;
            QString dossier = e.Dossier;
            // The catalogue's folders carry "2013" where the chosen year belongs: with 2015 in the
            // box, "/X2013" becomes "/X2015". A folder without it stays the same for every choice.
            dossier.replace(QStringLiteral("2013"), ComboDLSX->currentText());
            // A folder is remembered only once entered: every package of an
            // unreachable folder is skipped, not fetched from another one.
            if (dossiersRates.contains(dossier)) continue;
            // Consecutive packages of one folder share a single change of directory.
            if (dossier != dossierCourant) {
                TraceLog(QStringLiteral("SX: Folder: ") + SurUneLigne(dossier));
                qint32 change = -1;
                Guarded(tag, 8, [&] { change = client.ChangeDirectory(dossier); });
                if (change != 0) {
                    dossiersRates.insert(dossier);
                    TraceLog(QStringLiteral("Warning: SX: Folder not reachable on the release server, its "
                                            "packages are skipped: ") +
                             SurUneLigne(dossier) + QStringLiteral(" (") + SurUneLigne(client.FtpErrorText) +
                             QLatin1Char(')'));
                    continue;
                }
                dossierCourant = dossier;
            }
            Guarded(tag, 9, [&] {
                WaitWindow().SetStatus(e.Fichier);
                // Lets the wait window repaint before the transfer starts.
                QCoreApplication::processEvents();
            });
            const QString local = CheckRep(TexteDossierSX->text()) + e.Fichier;
            qint32 get = -1;
            Guarded(tag, 10, [&] {
                const qint64 debut = TickCountMs();
                TraceLog(QStringLiteral("SX: GetFile: Start"));
                get = client.GetFile(local, e.Fichier);
                TraceLog(QStringLiteral("SX: GetFile: End: Duration: %1 ms").arg(TickCountMs() - debut));
            });
            // A failed package gets its own message and the run goes on with the next one.
            if (get != 0) {
                Guarded(tag, 11, [&] {
                    MsgBox(QStringLiteral("Echec du téléchargement de ") + e.Fichier + QStringLiteral("\r\n\r\n") +
                               client.FtpErrorText,
                           vbOKOnly | vbCritical, CaptionPrincipale);
                });
                continue;
            }
            // A package is kept, never started: no execute permission.
            Guarded(tag, 12, [&] {
                QFile::setPermissions(platform::MapPath(local), QFile::ReadOwner | QFile::WriteOwner |
                                                                    QFile::ReadGroup | QFile::ReadOther);
            });
        }
    }
    // The closing steps are guarded one by one, so a failure in one still lets the others run.
    Guarded(tag, 13, [&] { FermerWaitWindow(); });
    Guarded(tag, 14, [&] { client.Disconnect(); });
    Guarded(tag, 15, [&] { SablierOff(this); });
    Guarded(tag, 16, [&] {
        MsgBox(QStringLiteral("Téléchargement terminé."), vbOKOnly | vbInformation, CaptionPrincipale);
    });
}

// Shows the progress of a transfer in the wait window. Exceptions stop here, since a display error
// must not break into the client's transfer.
void Frm_Main::FtpClientSX_OnProgress(const QString& Fichier, qint64, qint64, qint32 Pourcent) {
    try {
        WaitWindow().SetStatus(Fichier + QStringLiteral(" : ") + QString::number(Pourcent) + QLatin1Char('%'));
    } catch (...) {
    }
}

void Frm_Main::CommandDLSXArchiver_Click() {
    const QString tag = QStringLiteral("Frm_Main:CommandDLSXArchiver_Click");
    // Starts as No, which is also the dialog's default button: a prompt that fails archives
    // nothing.
    qint32 reponse = vbNo;
    Guarded(tag, 1, [&] {
        reponse = MsgBox(QStringLiteral("Voulez-vous archiver les modules sélectionnés ?"),
                         vbYesNo | vbQuestion | vbDefaultButton2, CaptionPrincipale);
    });
    if (reponse != vbYes) return;
    QString sauvegarde;
    Guarded(tag, 2, [&] {
        // The date text is cut as year, month and day: 20240615 gives the folder
        // "_Bkp\2024-06-15\". A second archive on the same day goes to the same folder.
        const QString jour = D2S(Maintenant().date());
        sauvegarde = DossierApplication + QStringLiteral("_Bkp\\") + jour.mid(0, 4) + QLatin1Char('-') +
                     jour.mid(4, 2) + QLatin1Char('-') + jour.mid(6, 2) + QLatin1Char('\\');
        VerificationEtCreationRepertoire(sauvegarde, true);
    });
    // Only list 0 is archived. Its lines are the catalogue's first rows, so i serves as the row
    // number without an offset.
    QListWidget* liste = ListeSX[0];
    for (int i = 0; i < liste->count(); ++i) {
        Guarded(tag, 3, [&] {
            if (size_t(i) >= ModuleCatalogue.size()) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
            const QString paquet = ModuleCatalogue[size_t(i)].Fichier;
            // Returning leaves only this line's guarded step; the loop goes on with the next line.
            if (paquet.isEmpty() || liste->item(i)->checkState() != Qt::Checked) return;
            // A ".zip" package installs the program of its name; programs
            // have no extension here.
            QString programme = paquet;
            programme.remove(QStringLiteral(".zip"), Qt::CaseInsensitive);
            const QString chemin = DossierApplication + programme;
            // A ticked module that is not installed is passed over without a message.
            if (!File_Exist(chemin, tag, false)) return;
            const QFileInfo info(platform::MapPath(chemin));
            const QString extension = info.suffix();
            // The complete base name keeps inner dots, "A.1.exe" giving "A.1". It is empty for a
            // name such as ".cfg", where the whole file name is used instead.
            const QString nom = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
            const QString base = extension.isEmpty() ? info.fileName() : nom;
            for (const QFileInfo& f : QDir(info.absolutePath()).entryInfoList(QDir::Files)) {
                // Takes each file that begins with the program's name and has the same extension.
                // For "Outil", "Outil_2" is copied too, while "Outil.ini" is not, its extension
                // being different from none.
                if (!f.fileName().startsWith(base) || f.suffix() != extension) continue;
                File_Copy(DossierApplication + f.fileName(), sauvegarde + f.fileName(), 0, this);
            }
        });
    }
    Guarded(tag, 4, [&] {
        MsgBox(QStringLiteral("Fichiers archivés dans le dossier: ") + sauvegarde, vbOKOnly | vbInformation,
               CaptionPrincipale);
    });
}

void Frm_Main::ListeSX_MouseDown(qint16 Index, Qt::MouseButton Bouton) {
    Guarded(QStringLiteral("Frm_Main:ListeSX_MouseDown"), 1, [&] {
        if (Bouton != Qt::RightButton) return;
        // Set before the menu opens, so that its commands find the list that was pressed.
        IndexListeModules = Index;
        MenuWindow().PopupMenu(QStringLiteral("04"));
    });
}

}  // namespace dz
