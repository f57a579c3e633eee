#include "download/file_selection.h"

#include <QDir>
#include <QHash>
#include <algorithm>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "download/cofrac.h"
#include "ftp/ftp_slots.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "tasks/next_run.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("Lib_DL:");

std::vector<QStringList>& Lignes(int slot) {
    if (slot < 0 || slot >= kNbSlotsFtp) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
    return ListeDLFTPFiles[size_t(slot)].Lignes;
}

// One selection step: the rows the test keeps stay, in their order; a test
// that fails keeps the decision of the row before.
template <class Garde>
void Garder(int slot, const QString& tag, Garde&& garde) {
    std::vector<QStringList>* lignes = nullptr;
    if (!Guarded(tag, 1, [&] { lignes = &Lignes(slot); })) return;
    std::vector<QStringList> gardees;
    bool decision = true;
    for (const QStringList& l : *lignes) {
        Guarded(tag, 2, [&] { decision = garde(l); });
        if (decision) gardees.push_back(l);
    }
    const size_t avant = lignes->size();
    // The kept rows in a block of their own size: the listing's goes.
    gardees.shrink_to_fit();
    *lignes = std::move(gardees);
    if (avant - lignes->size() >= kLignesGrandeListe) RendreMemoireLibre();
}

// The name and extension of a path cut of its blanks, as EclateRepFicExt
// splits them, without its shared record and without a copy (the selection
// runs over long listings).
void Decouper(QStringView t, QStringView& nom, QStringView& ext) {
    const qsizetype barre = t.lastIndexOf(QLatin1Char('\\'));
    const qsizetype point = t.lastIndexOf(QLatin1Char('.'));
    if (point > barre) {
        nom = t.mid(barre + 1, point - barre - 1);
        ext = t.mid(point);
    } else {
        nom = t.mid(barre + 1);
        ext = QStringView();
    }
}

// The file name without its extension, spaces around the path aside.
QString Nom(const QString& texte) {
    QStringView t(texte);
    while (t.startsWith(QLatin1Char(' '))) t = t.mid(1);
    while (t.endsWith(QLatin1Char(' '))) t.chop(1);
    QStringView nom, ext;
    Decouper(t, nom, ext);
    return nom.toString();
}

// A listed entry's name and extension, any white space around it aside.
void NomEtExtension(const QString& texte, QStringView& nom, QStringView& ext) {
    Decouper(QStringView(texte).trimmed(), nom, ext);
}

// One token of the pattern at p (a letter, "?", "#" or a "[...]" list)
// against one character: the position after the token, or -1.
qsizetype Jeton(QStringView motif, qsizetype p, QChar c) {
    const QChar m = motif[p];
    if (m == QLatin1Char('?')) return p + 1;
    if (m == QLatin1Char('#')) return c.isDigit() ? p + 1 : -1;
    if (m == QLatin1Char('[')) {
        const qsizetype fin = motif.indexOf(QLatin1Char(']'), p + 1);
        if (fin < 0) return c.toLower() == m.toLower() ? p + 1 : -1;
        QStringView liste = motif.mid(p + 1, fin - p - 1);
        const bool non = liste.startsWith(QLatin1Char('!'));
        if (non) liste = liste.mid(1);
        bool dans = false;
        const QChar bas = c.toLower();
        for (qsizetype i = 0; i < liste.size(); ++i) {
            if (i + 2 < liste.size() && liste[i + 1] == QLatin1Char('-')) {
                const QChar a = liste[i].toLower(), b = liste[i + 2].toLower();
                dans = dans || (bas >= a && bas <= b);
                i += 2;
            } else {
                dans = dans || bas == liste[i].toLower();
            }
        }
        return dans == non ? -1 : fin + 1;
    }
    return c.toLower() == m.toLower() ? p + 1 : -1;
}

// Every token but "*" takes exactly one character, so going back to the
// last star is enough: the match costs at most the text's length times the
// pattern's, whatever a server or a task names (no backtracking blow-up).
bool Correspond(QStringView texte, QStringView motif) {
    qsizetype t = 0, p = 0, etoile = -1, reprise = 0;
    while (t < texte.size()) {
        if (p < motif.size() && motif[p] == QLatin1Char('*')) {
            while (p < motif.size() && motif[p] == QLatin1Char('*')) ++p;
            etoile = p;
            reprise = t;
            continue;
        }
        if (p < motif.size()) {
            const qsizetype suite = Jeton(motif, p, texte[t]);
            if (suite >= 0) {
                p = suite;
                ++t;
                continue;
            }
        }
        if (etoile < 0) return false;
        p = etoile;
        t = ++reprise;
    }
    while (p < motif.size() && motif[p] == QLatin1Char('*')) ++p;
    return p == motif.size();
}

// "yyyy-MM-dd HH:mm:ss", the listing's own form, read as its fields without
// the general date parser; false for any other text.
bool ChampsDateListe(const QString& t, QDate& d, QTime& h) {
    if (t.size() != 19 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-') || t[10] != QLatin1Char(' ') ||
        t[13] != QLatin1Char(':') || t[16] != QLatin1Char(':'))
        return false;
    auto n = [&](int debut, int longueur) {
        int v = 0;
        for (int i = debut; i < debut + longueur; ++i) {
            if (!t[i].isDigit()) return -1;
            v = v * 10 + t[i].digitValue();
        }
        return v;
    };
    d = QDate(n(0, 4), n(5, 2), n(8, 2));
    h = QTime(n(11, 2), n(14, 2), n(17, 2));
    return d.isValid() && h.isValid();
}

// A wall-clock date and time as milliseconds on a plain calendar (no zone).
qint64 MsCalendrier(QDate d, QTime h) {
    return d.toJulianDay() * 86400000 + h.msecsSinceStartOfDay();
}

}  // namespace

QDateTime DateListe(const QString& t) {
    QDate d;
    QTime h;
    // A time the spring change skips (a server that lists UTC figures) is a
    // moment all the same, the same one every run: else an unchanged file
    // would look changed at each listing.
    return ChampsDateListe(t, d, h) ? MomentLocal(d, h) : QDateTime();
}

bool CorrespondMotif(const QString& Texte, const QString& Motif) {
    return Correspond(Texte, Motif);
}

QDateTime DateDansNom(const QString& Nom) {
    for (qsizetype i = 0; i < Nom.size(); ++i)
        if (Nom[i].isDigit()) return S2D(Nom.mid(i));
    return QDateTime();
}

void LaunchDownloadUnselectFolder(int Slot) {
    Garder(Slot, kModule + QStringLiteral("LaunchDownloadUnselectFolder"),
           [](const QStringList& l) {
               return !CelluleLigne(l, 2).startsWith(QLatin1Char('d'), Qt::CaseInsensitive);
           });
}

void LaunchDownloadSelectFiltre(int Slot, const QString& Filtre) {
    EclateRepFicExt(Filtre);
    const QString fNom = CheminEclate.Fic, fExt = CheminEclate.Ext;
    const bool tout = fNom.trimmed().isEmpty();
    const bool audio = fExt.trimmed().isEmpty();
    QStringView eNom, eExt;
    Garder(Slot, kModule + QStringLiteral("LaunchDownloadSelectFiltre"), [&](const QStringList& l) {
        if (tout) return true;
        NomEtExtension(CelluleLigne(l, 0), eNom, eExt);
        if (!Correspond(eNom, fNom)) return false;
        if (audio) return kExtensionsAudio.contains(eExt, Qt::CaseInsensitive);
        return Correspond(eExt, fExt);
    });
}

void LaunchDownloadSelectDateValidite(int Slot, const QString& NoDL, const QDateTime& DateMin, qint16 Kind,
                                      qint16 RegleNom) {
    const QString tag = kModule + QStringLiteral("LaunchDownloadSelectDateValidite");
    // The listing's dates are compared as calendar values first: only an
    // entry within two days of the minimum (more than any gap between two
    // zone offsets) is read as a local date-time, which asks the zone. The
    // one that goes is read that way too, for its line.
    constexpr qint64 kMarge = 2 * 86400000LL;
    const bool calendrier = DateMin.isValid();
    const QDateTime minLocal = calendrier ? DateMin.toLocalTime() : QDateTime();
    const qint64 msMin = calendrier ? MsCalendrier(minLocal.date(), minLocal.time()) : 0;
    // One reading of the clock for the whole list.
    QDateTime maintenant;
    // Week codes repeat over a listing: each is looked for once.
    QHash<qint64, std::pair<QDateTime, QString>> semaines;
    Garder(Slot, tag, [&](const QStringList& l) {
        QDateTime d;
        QString marque;
        if (Kind == 1) {
            QDate jour;
            QTime heure;
            if (!ChampsDateListe(CelluleLigne(l, 3), jour, heure)) return true;
            if (calendrier && MsCalendrier(jour, heure) >= msMin + kMarge) return true;
            d = QDateTime(jour, heure);
            marque = QStringLiteral("A");
        } else if (Kind == 2) {
            const QString nom = Nom(CelluleLigne(l, 0));
            if (RegleNom == 0) {
                if (!maintenant.isValid()) maintenant = Maintenant();
                d = maintenant;
                marque = QStringLiteral("B");
            } else if (RegleNom == 1) {
                const QString s = COFRAC_ExtraireYYWWDD(COFRAC_RetirerCommentaires(nom));
                if (s.size() > 4) {
                    d = COFRAC_S2Date(s);
                    marque = QStringLiteral("C");
                } else {
                    const int annee = COFRAC_S2Year(s), semaine = COFRAC_S2Week(s);
                    const qint64 cle = qint64(annee) * 1000 + semaine;
                    auto trouvee = semaines.constFind(cle);
                    if (trouvee == semaines.constEnd()) {
                        auto chercher = [&](int premier, QDateTime defaut) {
                            for (int i = premier; i < 366; ++i) {
                                const QDate j = QDate(annee, 1, 1).addDays(i);
                                if (COFRAC_DetermineNoSemaine(j) == semaine && j.year() == annee)
                                    return QDateTime(j, QTime(0, 0));
                            }
                            return defaut;
                        };
                        QDateTime jour = chercher(0, QDateTime(QDate(annee, 1, 1), QTime(0, 0)));
                        QString m = QStringLiteral("E");
                        if (jour < DateMin && semaine == 52) {
                            jour = chercher(1, jour);
                            m = QStringLiteral("D");
                        }
                        trouvee = semaines.insert(cle, {jour, m});
                    }
                    d = trouvee->first;
                    marque = trouvee->second;
                }
            } else if (RegleNom == 2) {
                d = DateDansNom(nom);
                marque = QStringLiteral("F");
            }
        }
        if (!d.isValid() || !(d < DateMin)) return true;
        TraceLog(QStringLiteral("DL: ") + NoDL + QStringLiteral(": File: ") + CelluleLigne(l, 0) +
                 QStringLiteral(": Out of date: ") + TexteTiming(d) + QStringLiteral(" < ") +
                 TexteTiming(DateMin) + QStringLiteral(" |Sub: ") + tag + QLatin1Char(':') +
                 marque);
        return false;
    });
}

void LaunchDownloadSelectParties(qint16 NoBase, int Slot, const QString& NoDL, qint16 RegleNom, bool LettresSansNorme,
                                 const std::array<bool, 10>& PartsWanted) {
    if (!(RegleNom == 1 || (RegleNom == 0 && LettresSansNorme))) return;
    Garder(Slot, kModule + QStringLiteral("LaunchDownloadSelectParties"), [&](const QStringList& l) {
        const QString partie = COFRAC_ExtrairePartie(COFRAC_RetirerCommentaires(Nom(l.value(0))));
        bool garde = false;
        if (!partie.trimmed().isEmpty()) {
            const int i = partie[0].unicode() - 65;
            garde = i < 0 || i > 9 || PartsWanted[size_t(i)];
        }
        TraceLogEncadre(NoBase, -1, -1,
                        QStringLiteral("DL: ") + NoDL + QStringLiteral(": File: ") + l.value(0) +
                            QStringLiteral(": Check Part ") + partie +
                            (garde ? QStringLiteral(": Selected") : QStringLiteral(": Not selected")),
                        QStringLiteral("="), false);
        return garde;
    });
}

QStringList FichiersSelonFiltre(const QString& Dossier, const QString& Motif) {
    // The system's search knows "*" and "?" only: other signs are plain.
    QString motif;
    for (QChar c : Motif) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?'))
            motif += c;
        else if (c == QLatin1Char('[') || c == QLatin1Char('#'))
            motif += QLatin1Char('[') + c + QLatin1Char(']');
        else
            motif += c;
    }
    QStringList liste;
    const QDir d(platform::MapPath(Dossier));
    const QString rep = CheckRep(Dossier);
    for (const QString& f : d.entryList(QDir::Files | QDir::NoDotAndDotDot))
        if (CorrespondMotif(f, motif)) liste << rep + f;
    std::sort(liste.begin(), liste.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return liste;
}

void RechercheFichierFiltre(const QString& Dossier, const QString& Motif, QStringList& Liste) {
    Liste.clear();
    Guarded(kModule + QStringLiteral("RechercheFichierFiltre"), 1, [&] { Liste = FichiersSelonFiltre(Dossier, Motif); });
}

}  // namespace dz
