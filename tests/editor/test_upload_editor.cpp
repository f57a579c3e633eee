// The upload editor: its categories and rows, which show for the task's
// trigger, server, file, frequency and filter, and what a change stores.
#include <gtest/gtest.h>

#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"
#include "editor/grid_views.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(' ').toStdString();
}

class UploadEditorTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
        SelectionMultiple = false;
        CurrentUploadRecord = UploadEditRecord{};
        InitStructureData(1, false);
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbOK;
        });
    }
    void TearDown() override {
        SetMsgBoxForTests(nullptr);
        DozerorTest::TearDown();
    }
    static PropertyGrid& G() { return PropertyGridUL(); }
    static void Construire() { InitGeneralPropertyGridUL(); }
    static QStringList Ordre() { return OrdreGrille(G()); }
    static QStringList Visibles(std::initializer_list<int> ids) { return VisiblesGrille(G(), ids); }
    static QStringList Etat() { return EtatGrille(G()); }
    // Shown categories by caption.
    static QStringList CategoriesVues() {
        QStringList l;
        for (const auto& c : G().categories())
            if (!c->hidden()) l << c->caption();
        return l;
    }
    QStringList boites_;
};

TEST_F(UploadEditorTest, SeventeenCategoriesAndTheirRowsInOrder) {
    Construire();
    EXPECT_EQ(S(Ordre()),
              "[Upload] 100 101 102 103 104 105 106 107 [Type de déclenchement] 110 [Type de serveur] 111 "
              "[Type de fichier] 112 [Priorités] 128 [Calendrier] 121 122 123 124 125 126 127 [Restrictions] 130 131 "
              "[UDP] 136 [Serveur FTP] 141 142 143 144 145 146 148 149 150 151 147 [Fichier FTP] 161 162 163 "
              "[Serveur Shoutcast] 201 202 203 204 [Serveur Icecast] 221 222 223 224 225 226 [Serveur Creacast] 241 "
              "242 243 244 245 [Méta-données GIE ] 251 252 253 254 [Podcast] 301 302 303 304 305 306 307 308 310 "
              "309 311 312 [Fichier son à uploader] 171 172 173 174 [Fichier xml, html,... à uploader] 181 182 184 "
              "183");
    int lignes = 0;
    for (const auto& c : G().categories()) lignes += int(c->items().size());
    EXPECT_EQ(lignes, 75);
    EXPECT_EQ(G().findItem(310)->caption(), QStringLiteral("   Date du Podcast"));
    EXPECT_EQ(G().findItem(172)->description(), QStringLiteral("Titre sur lequel le  son downloadé sera affecté"));
    for (int id : {145, 203, 224, 244}) EXPECT_TRUE(G().findItem(id)->password()) << id;

    // The podcast boxes are ticked at exactly 1.
    const struct {
        qint16 valeur;
        bool coche;
    } drapeaux[] = {{1, true}, {-1, false}, {0, false}, {2, false}};
    for (const auto& d : drapeaux) {
        CurrentUploadRecord.PodcastForcerDate = d.valeur;
        Construire();
        EXPECT_EQ(G().findItem(308)->value().toBool(), d.coche) << d.valeur;
    }

    // Several rows: "Nom du poste" and the FTP server.
    SelectionMultiple = true;
    CurrentUploadRecord.TypeServeur = 1;
    CurrentUploadRecord.TypeFichier = 1;
    Construire();
    EXPECT_EQ(S(Ordre()), "[Upload] 106 [Serveur FTP] 141 142 143 144 145 146 148 149 150 151 147");
    CurrentUploadRecord.TypeFichier = 0;
    Construire();
    EXPECT_EQ(CategoriesVues(), QStringList{QStringLiteral("Upload")});
}

TEST_F(UploadEditorTest, CategoriesAndRowsShowAsTheTaskChoices) {
    UploadEditRecord& r = CurrentUploadRecord;
    const QString base = QStringLiteral("Upload|Type de déclenchement|Type de serveur|");
    const struct {
        int declenchement, serveur, fichier;
        const char* vues;
    } cas[] = {
        {1, 1, 1, "Type de fichier|Priorités|UDP|Serveur FTP|Fichier FTP|Fichier son à uploader"},
        {2, 1, 0, "Type de fichier|Priorités|Calendrier|Restrictions"},
        {2, 8, 2, "Priorités|Calendrier|Restrictions|Podcast|Fichier xml, html,... à uploader"},
        {1, 7, 1, "Type de fichier|Priorités|UDP|Serveur FTP|Fichier FTP"},
        // The FTP server shows only where it is stored: FTP and exchanges.
        {1, 6, 2, "Type de fichier|Priorités|UDP|Fichier FTP|Fichier xml, html,... à uploader"},
        {1, 3, 2, "Type de fichier|Priorités|UDP|Fichier FTP|Serveur Icecast|Fichier xml, html,... à "
                  "uploader"},
        {1, 2, 1, "Type de fichier|Priorités|UDP|Fichier FTP|Serveur Shoutcast|Fichier son à uploader"},
        {1, 5, 2, "Type de fichier|Priorités|UDP|Méta-données GIE |Fichier xml, html,... à uploader"},
        {1, 5, 0, "Type de fichier|Priorités|UDP|Méta-données GIE "},
    };
    for (const auto& c : cas) {
        r.Declenchement = qint16(c.declenchement);
        r.TypeServeur = qint16(c.serveur);
        r.TypeFichier = qint16(c.fichier);
        Construire();
        EXPECT_EQ(CategoriesVues().join('|'), base + QString::fromUtf8(c.vues))
            << c.declenchement << " " << c.serveur << " " << c.fichier;
    }
    r.Declenchement = 2;
    r.TypeServeur = 7;
    r.TypeFichier = 1;
    Construire();
    EXPECT_TRUE(Visibles({162, 163}).isEmpty());
    // The stream servers keep their own file in the FTP file name: only the
    // FTP folder is theirs to show.
    for (const qint16 type : {2, 3, 4}) {
        r.TypeServeur = type;
        Construire();
        EXPECT_EQ(S(Visibles({161, 162, 163})), "161") << type;
    }
    for (const qint16 type : {1, 6}) {
        r.TypeServeur = type;
        Construire();
        EXPECT_EQ(S(Visibles({161, 162, 163})), "161 162 163") << type;
    }
    r.TypeServeur = 7;
    const struct {
        int frequence;
        const char* vus;
    } frequences[] = {{1, "122 123 125 126 127"}, {2, "123 125 126 127"}, {3, "125 126 127"},
                      {4, "124 126 127"},         {6, "127"},             {8, "126 127"}};
    for (const auto& f : frequences) {
        r.Frequence = qint16(f.frequence);
        Construire();
        EXPECT_EQ(S(Visibles({122, 123, 124, 125, 126, 127})), f.vus) << f.frequence;
    }
    r.TypeFichier = 2;
    for (int filtre : {1, 2, 3}) {
        r.FiltreLocal = qint16(filtre);
        Construire();
        EXPECT_EQ(S(Visibles({183, 184})), filtre == 1 ? "183" : "184") << filtre;
    }
}

TEST_F(UploadEditorTest, AChangeIsStoredAndShowsAsARebuildWould) {
    UploadEditRecord& r = CurrentUploadRecord;
    r.TypeFichier = 2;
    Construire();
    const struct {
        int id;
        QVariant valeur;
        std::function<bool()> stocke;
    } cas[] = {
        {122, 1, [&] { return r.Annee == 2012; }},
        {122, 39, [&] { return r.Annee == 2050; }},
        {110, 2, [&] { return r.Declenchement == 2; }},
        {111, 8, [&] { return r.TypeServeur == 8; }},
        {111, 1, [&] { return r.TypeServeur == 1; }},
        {112, 0, [&] { return r.TypeFichier == 0; }},
        {112, 1, [&] { return r.TypeFichier == 1; }},
        {121, 4, [&] { return r.Frequence == 4; }},
        {182, 2, [&] { return r.FiltreLocal == 2; }},
        {184, QStringLiteral(".xml"), [&] { return r.ExtensionLocale == QStringLiteral("xml"); }},
        {184, QStringLiteral("..."), [&] { return r.ExtensionLocale.isEmpty(); }},
        {184, QStringLiteral("a.b"), [&] { return r.ExtensionLocale == QStringLiteral("a.b"); }},
        {308, true, [&] { return r.PodcastForcerDate == 1; }},
        {308, false, [&] { return r.PodcastForcerDate == 0; }},
        {306, true, [&] { return r.PodcastRAZXml == 1; }},
        {302, QStringLiteral("8080"), [&] { return r.PodcastPort == 8080; }},
        // The hour takes a value once it is forced.
        {309, true, [&] { return r.PodcastForcerHeure == 1; }},
        {311, 23, [&] { return r.PodcastHeure == 23; }},
        {103, false, [&] { return r.ActifPermanent == 0; }},
    };
    for (const auto& c : cas) {
        r.Modifie = 0;
        PropertyGridItem* i = G().findItem(c.id);
        ASSERT_NE(i, nullptr) << c.id;
        ASSERT_TRUE(G().commitForTests(i, c.valeur)) << c.id;
        EXPECT_TRUE(c.stocke()) << c.id;
        EXPECT_EQ(r.Modifie, -1);
        const QStringList apres = Etat();
        Construire();
        EXPECT_EQ(apres, Etat()) << c.id;
    }
}

TEST_F(UploadEditorTest, OnlyTheFtpPasswordWarnsAndEveryPasswordRouteIsRefusedAtSave) {
    Construire();
    const QString long31 = QString(31, QLatin1Char('z'));
    for (int id : {203, 224, 244, 145}) ASSERT_TRUE(G().commitForTests(G().findItem(id), long31)) << id;
    EXPECT_EQ(boites_, QStringList{kTexteMotDePasseTropLong});
    EXPECT_EQ(CurrentUploadRecord.MotDePasse, long31);
    EXPECT_EQ(CurrentUploadRecord.IcecastMotDePasse, long31);
    // The save refuses it from each route and writes nothing.
    CurrentUploadRecord.Libelle = QStringLiteral("Envoi");
    for (int id : {145, 224}) {
        CurrentUploadRecord.MotDePasse.clear();
        CurrentUploadRecord.ShoutcastMotDePasse.clear();
        CurrentUploadRecord.IcecastMotDePasse.clear();
        CurrentUploadRecord.CreacastMotDePasse.clear();
        ASSERT_TRUE(G().commitForTests(G().findItem(id), QString(31, QLatin1Char('w'))));
        boites_.clear();
        qint16 cancel = 0;
        CommandButton_SauvegarderUL(0, 1, cancel);
        EXPECT_EQ(cancel, -1) << id;
        EXPECT_EQ(boites_.last(), kTexteMotDePasseTropLong) << id;
        EXPECT_EQ(CurrentUploadRecord.Modifie, -1);
    }
}


// The upload editor's duplicate: a number its row refuses is left out for
// what a new task shows there, even a setting a new task inherits from the
// task edited before it (the podcast's hour) or one a new task leaves
// blank (a stream server's port); the values at a bound are copied, and
// the box tells each refused value by its category.
TEST_F(UploadEditorTest, ADuplicateLeavesOutWhatItsRowsRefuseForWhatANewTaskShows) {
    SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
        boites_ << texte;
        return vbYes;
    });
    UploadEditRecord& r = CurrentUploadRecord;
    r.Id = QStringLiteral("000004");
    r.Libelle = QStringLiteral("Flux");
    r.TypeServeur = 3;
    r.Port = 1;
    r.ShoutcastPort = 65535;
    r.IcecastPort = 70000;
    r.CreacastPort = 65536;
    r.PodcastHeure = 24;
    r.PodcastMinute = 59;
    Construire();
    qint16 cancel = 0;
    CommandButton_DupliquerUL(0, 1, cancel);
    EXPECT_TRUE(r.Id.trimmed().isEmpty());
    EXPECT_EQ(r.Libelle, QStringLiteral("Flux"));
    EXPECT_EQ(r.TypeServeur, 3);
    EXPECT_EQ(r.Port, 1);
    EXPECT_EQ(r.ShoutcastPort, 65535);
    EXPECT_EQ(r.IcecastPort, 0);
    EXPECT_EQ(r.CreacastPort, 0);
    EXPECT_EQ(r.PodcastHeure, 0);
    EXPECT_EQ(r.PodcastMinute, 59);
    EXPECT_EQ(r.Modifie, 0);
    for (const auto& [ligne, valeur] : {std::pair{143, 1}, {202, 65535}, {222, 0}, {242, 0}, {311, 0}, {312, 59}})
        EXPECT_EQ(G().findItem(ligne)->value(), QVariant(valeur)) << ligne;
    ASSERT_EQ(boites_.size(), 2) << boites_.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(boites_[1].split(QStringLiteral("\r\n\r\n")).last().split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("Serveur Icecast, « Numéro de port » : 70000 (de 1 à 65535), la copie prend 0"),
                           QStringLiteral("Serveur Creacast, « Numéro de port » : 65536 (de 1 à 65535), la copie prend 0"),
                           QStringLiteral("Podcast, « Heure du Podcast » : 24 (de 0 à 23), la copie prend 0")}));

    // A duplicate of a task whose numbers its rows all take says nothing more.
    boites_.clear();
    r.Id = QStringLiteral("000005");
    Construire();
    CommandButton_DupliquerUL(0, 1, cancel);
    EXPECT_EQ(boites_.size(), 1);
}

}  // namespace
}  // namespace dz::test
